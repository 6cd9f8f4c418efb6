/*
 * Decides from times handed in whether a page is loaded again, given up on, asked or ended, and
 * finds the message for a language. A page runs from started() on, turns to ending when check()
 * finds it silent too long, and is gone after ended(). The last sign of life and the start of the
 * silence are kept apart, because a stall of the window moves only the second.
 */
#include "shell/page_life.hpp"

#include <algorithm>
#include <cctype>

namespace quorvel::shell {

void PageLife::started(Clock::time_point now) {
    page_ = Page::running;
    started_ = heard_ = silent_since_ = now;
}

PageLife::After PageLife::ended(Clock::time_point now) {
    // A page ended for its silence ran until it was last heard, however long finding its hang took.
    const auto ran = (page_ == Page::ending ? heard_ : now) - started_;
    page_ = Page::none;
    // Runs of 5 s, 10 s and 40 s take the count to 1, 2 and back to 0.
    quick_ends_ = ran < kQuickEnd ? quick_ends_ + 1 : 0;
    return quick_ends_ >= kQuickEndsToGiveUp ? After::give_up : After::load_again;
}

void PageLife::try_again() {
    quick_ends_ = 0;
}

void PageLife::heard(Clock::time_point now) {
    // A late message cannot bring back a page whose end has already been ordered.
    if (page_ != Page::running) return;
    heard_ = silent_since_ = now;
}

PageLife::Check PageLife::check(Clock::time_point now) {
    // Leaves heard_ alone, so a stall never makes a page's run look longer in ended().
    if (checked_ && now - *checked_ >= kLateCheck) silent_since_ = now;
    checked_ = now;
    if (page_ != Page::running) return Check::nothing;
    const auto silent = now - silent_since_;
    if (silent >= kStoppedAfter) {
        // Later checks now answer nothing, so the end is said once.
        page_ = Page::ending;
        return Check::end;
    }
    return silent >= kAskAfter ? Check::ask : Check::nothing;
}

namespace {

struct Translation {
    std::string_view language;
    StoppedMessage message;
};

// The page's five languages; the first one serves any other.
constexpr Translation kStoppedMessages[] = {
    {"en",
     {"The window stopped working",
      "Its page stopped three times in a row soon after starting. "
      "Your devices are not in use until it runs again.",
      "Try again"}},
    {"fr",
     {"La fenêtre a cessé de fonctionner",
      "Sa page s’est arrêtée trois fois de suite peu après son démarrage. "
      "Vos appareils ne sont pas utilisés tant qu’elle ne fonctionne pas de nouveau.",
      "Réessayer"}},
    {"es",
     {"La ventana ha dejado de funcionar",
      "Su página se detuvo tres veces seguidas poco después de iniciarse. "
      "Tus dispositivos no se usarán hasta que vuelva a funcionar.",
      "Reintentar"}},
    {"id",
     {"Jendela berhenti bekerja",
      "Halamannya berhenti tiga kali berturut-turut tidak lama setelah dimulai. "
      "Perangkat Anda tidak digunakan sampai halaman berjalan lagi.",
      "Coba lagi"}},
    {"zh",
     {"窗口已停止工作",
      "窗口页面连续三次在启动后不久停止运行。"
      "在页面重新运行之前，你的设备不会被占用。",
      "重试"}},
};

}  // namespace

const StoppedMessage& stopped_message(std::string_view language) {
    // "es_ES" gives "es"; without a separator the whole tag is kept.
    const std::string_view primary = language.substr(0, language.find_first_of("-_"));
    const auto same = [primary](std::string_view code) {
        // The whole code must match, so neither "f" nor "fra" finds "fr".
        return std::ranges::equal(
            primary, code, [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    for (const auto& translation : kStoppedMessages)
        if (same(translation.language)) return translation.message;
    return kStoppedMessages[0].message;
}

}  // namespace quorvel::shell
