#include "sim/sim_units.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace quorvel::sim {

namespace {

constexpr int kNone = 0, kHold = 1, kMomentaryLayer = 2, kToggleSequential = 3, kLatch = 4;
constexpr int kInputs = 12, kLayers = 4;

std::vector<std::string_view> tokens_of(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        if (end > at) tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// The whole token as a decimal integer.
std::optional<int> integer(std::string_view token) {
    int value = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

// Every argument after the command letter as an integer, exactly `count` of them.
std::optional<std::vector<int>> arguments(const std::vector<std::string_view>& tokens, std::size_t count) {
    if (tokens.size() != count + 1) return std::nullopt;
    std::vector<int> values;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        auto value = integer(tokens[i]);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

bool within(int value, int low, int high) {
    return value >= low && value <= high;
}

Response reply(std::string line) {
    return Response{.lines = {std::move(line)}};
}
Response ok() {
    return reply("OK");
}
Response err(const char* what) {
    return reply(fmt::format("ERR {}", what));
}

std::string version_of(const Identity& identity) {
    if (!identity.version.empty()) return identity.version;
    return identity.old_firmware ? "0.4" : "0.6";
}

long floor_div(long a, long b) {
    long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

// ---- Shifter --------------------------------------------------------------------------------------

ShifterMemory shifter_factory_memory() {
    static constexpr int kGears[8] = {8, 6, 4, 2, 1, 3, 5, 7};
    ShifterMemory memory;
    for (auto& row : memory.table) {
        for (int input = 0; input < 8; ++input) row[input] = {kHold, kGears[input]};
        row[8] = {kToggleSequential, 1};
        row[9] = {kHold, 10};
        row[10] = row[11] = {kNone, 0};
    }
    memory.table[1][5] = {kHold, 13};  // gear 3 shifts up in Sequential
    memory.table[1][2] = {kHold, 14};  // gear 4 shifts down
    return memory;
}

ShifterUnit::ShifterUnit(Identity identity, std::optional<ShifterMemory> flash)
    : identity_(std::move(identity)), flash_(flash.value_or(shifter_factory_memory())), working_(flash_) {
    base_layer_ = flash_.settings.startup_layer;
}

bool ShifterUnit::has_updater() const {
    return !identity_.old_firmware;
}

int ShifterUnit::active_layer() const {
    if (forced_layer_ >= 0) return forced_layer_;
    // A held momentary-layer input wins over the base layer.
    for (int input = 0; input < kInputs; ++input) {
        const auto& entry = working_.table[base_layer_][input];
        if ((inputs_ >> input & 1) && entry.type == kMomentaryLayer && within(entry.param, 0, kLayers - 1))
            return entry.param;
    }
    return base_layer_;
}

void ShifterUnit::set_inputs(std::uint32_t bits) {
    std::uint32_t pressed = bits & ~inputs_;
    int layer = active_layer();
    for (int input = 0; input < kInputs; ++input) {
        const auto& entry = working_.table[layer][input];
        if ((pressed >> input & 1) && entry.type == kToggleSequential && within(entry.param, 0, kLayers - 1))
            base_layer_ = base_layer_ == entry.param ? 0 : entry.param;
    }
    inputs_ = bits;
}

std::string ShifterUnit::identity_line() const {
    struct Variant {
        const char* model;
        const char* name;
        const char* hw;
        const char* fitted;
        int leds;
    };
    static constexpr Variant kVariants[] = {
        {"shifter-kessa", "QuorvelShifterKessa", "v0", "FF", 0},
        {"shifter-dorva", "QuorvelShifterDorva", "v1", "3FF", 2},
        {"shifter-zenta", "QuorvelShifterZenta", "v2", "3FF", 2},
    };
    const Variant* v = &kVariants[1];
    for (const auto& candidate : kVariants)
        if (identity_.model == candidate.model) v = &candidate;
    std::string line =
        fmt::format("V {} {} proto=1 model={} hw={}", v->name, version_of(identity_), v->model, v->hw);
    if (!identity_.old_firmware) line += " uid=" + identity_.uid;
    line += fmt::format(" inputs=12 layers=4 buttons=32 leds={} fitted={} ledsfitted={}", v->leds, v->fitted,
                        v->leds);
    if (!identity_.old_firmware) line += " updater=hid1";
    return line + " eeprom=0";
}

std::string ShifterUnit::live_line() const {
    return fmt::format("L {:X}", inputs_);
}

Response ShifterUnit::handle(std::string_view line) {
    auto tokens = tokens_of(line);
    if (tokens.empty()) return {};
    std::string_view command = tokens[0];
    auto& settings = working_.settings;
    auto one = [&](int low, int high, auto apply) -> Response {
        auto values = arguments(tokens, 1);
        if (!values) return err("format");
        if (!within((*values)[0], low, high)) return err("range");
        apply((*values)[0]);
        return ok();
    };

    if (command == "V" && tokens.size() == 1) return reply(identity_line());
    if (command == "G" && tokens.size() == 1) {
        Response response;
        for (int layer = 0; layer < kLayers; ++layer)
            for (int input = 0; input < kInputs; ++input) {
                const auto& entry = working_.table[layer][input];
                response.lines.push_back(fmt::format("G {} {} {} {}", layer, input, entry.type, entry.param));
            }
        response.lines.push_back("OK");
        return response;
    }
    if (command == "Q" && tokens.size() == 1) {
        std::string text = fmt::format("Q {} {} {} {}", settings.led_modes[0], settings.led_modes[1],
                                       settings.active_low ? 1 : 0, settings.startup_layer);
        if (!identity_.old_firmware) text += settings.gear_lock ? " 1" : " 0";
        return reply(text);
    }
    if (command == "?" && tokens.size() == 1)
        return reply(fmt::format("? layer={} base={} forced={}", active_layer(), base_layer_, forced_layer_));
    if (command == "M") {
        Response response = one(0, 1, [&](int on) { live_ = on == 1; });
        response.live_changed = response.lines == std::vector<std::string>{"OK"};
        return response;
    }
    if (command == "S") {
        auto values = arguments(tokens, 4);
        if (!values) return err("format");
        auto [layer, input, type, param] = std::tuple((*values)[0], (*values)[1], (*values)[2], (*values)[3]);
        if (!within(layer, 0, kLayers - 1) || !within(input, 0, kInputs - 1) || !within(type, 0, 4))
            return err("range");
        if ((type == kHold || type == kLatch) && !within(param, 1, 32)) return err("range");
        if ((type == kMomentaryLayer || type == kToggleSequential) && !within(param, 0, kLayers - 1))
            return err("range");
        working_.table[layer][input] = {type, param};
        return ok();
    }
    if (command == "Y") {
        auto values = arguments(tokens, 2);
        if (!values) return err("format");
        if (!within((*values)[0], 0, 1) || !within((*values)[1], 0, 2)) return err("range");
        settings.led_modes[(*values)[0]] = (*values)[1];
        return ok();
    }
    if (command == "P") return one(0, 1, [&](int low) { settings.active_low = low == 1; });
    if (command == "Z") return one(0, kLayers - 1, [&](int layer) { settings.startup_layer = layer; });
    if (command == "K" && !identity_.old_firmware)
        return one(0, 1, [&](int on) { settings.gear_lock = on == 1; });
    if (command == "B" && !identity_.old_firmware) return one(0, 1, [&](int layer) { base_layer_ = layer; });
    if (command == "A") {
        auto values = arguments(tokens, 1);
        if (!values) return err("format");
        int layer = (*values)[0];
        if (layer != -1 && !within(layer, 0, kLayers - 1)) return err("range");
        forced_layer_ = layer;
        return ok();
    }
    if (command == "W" && tokens.size() == 1) {
        if (flash_fails_) return err("flash");
        flash_ = working_;
        return ok();
    }
    if (command == "D" && tokens.size() == 1) {
        working_ = shifter_factory_memory();
        return ok();
    }
    if (command == "U" && tokens.size() == 1 && has_updater()) {
        Response response = reply("OK updater");
        response.enter_updater = true;
        return response;
    }
    return err("cmd");
}

// ---- Handbrake ------------------------------------------------------------------------------------

int handbrake_output(int raw, const HandbrakeMemory& memory) {
    constexpr long F = 1000;
    const auto& s = memory.settings;
    if (s.calib_max <= s.calib_min) return 0;
    long p;
    if (raw <= s.calib_min) {
        p = s.invert ? F : 0;
    } else if (raw >= s.calib_max) {
        p = s.invert ? 0 : F;
    } else {
        long v = floor_div(long(raw - s.calib_min) * F, s.calib_max - s.calib_min);
        p = s.invert ? F - v : v;
    }
    long lo = floor_div(long(s.dead_start) * F, 100);
    long hi = F - floor_div(long(s.dead_end) * F, 100);
    if (hi > lo) p = p <= lo ? 0 : p >= hi ? F : floor_div((p - lo) * F, hi - lo);
    const auto& curve = memory.curve;
    const long n = static_cast<long>(curve.size());
    long scaled = p * (n - 1);
    long segment = floor_div(scaled, F);
    if (segment >= n - 1) return static_cast<int>(floor_div(curve[n - 1] * F, 100));
    long offset = scaled - segment * F;
    long percent = curve[segment] + floor_div((curve[segment + 1] - curve[segment]) * offset, F);
    return static_cast<int>(floor_div(percent * F, 100));
}

HandbrakeUnit::HandbrakeUnit(Identity identity, std::optional<HandbrakeMemory> flash)
    : identity_(std::move(identity)), flash_(flash.value_or(HandbrakeMemory{})), working_(flash_) {}

std::string HandbrakeUnit::identity_line() const {
    bool kessa = identity_.model == "handbrake-kessa";
    std::string line = fmt::format(
        "V {} {} proto=1 model={} hw={}", kessa ? "QuorvelHandbrakePelka" : "QuorvelHandbrakeDorva",
        version_of(identity_), kessa ? "handbrake-kessa" : "handbrake-dorva", kessa ? "v0" : "v1");
    if (!identity_.old_firmware) line += " uid=" + identity_.uid;
    return line + " eeprom=0";
}

std::string HandbrakeUnit::live_line() const {
    return fmt::format("L {} {}", sensor_, handbrake_output(sensor_, working_));
}

void HandbrakeUnit::set_sensor(int raw) {
    sensor_ = std::clamp(raw, 0, 4095);
    if (calibrating_) {
        seen_min_ = std::min(seen_min_, sensor_);
        seen_max_ = std::max(seen_max_, sensor_);
    }
}

Response HandbrakeUnit::handle(std::string_view line) {
    auto tokens = tokens_of(line);
    if (tokens.empty()) return {};
    std::string_view command = tokens[0];
    auto& s = working_.settings;
    // Parses `count` integers, checks them and applies them.
    auto set = [&](std::size_t count, auto valid, auto apply) -> Response {
        auto values = arguments(tokens, count);
        if (!values) return err("format");
        if (!valid(*values)) return err("range");
        apply(*values);
        return ok();
    };
    using Values = const std::vector<int>&;

    if (command == "V" && tokens.size() == 1) return reply(identity_line());
    if (command == "Q" && tokens.size() == 1)
        return reply(fmt::format("Q {} {} {} {} {} {} {} {}", s.calib_min, s.calib_max, s.invert ? 1 : 0,
                                 s.filter, s.dead_start, s.dead_end, s.button_enabled ? 1 : 0, s.engage_at));
    if (command == "G" && tokens.size() == 1) {
        Response response;
        for (std::size_t i = 0; i < working_.curve.size(); ++i)
            response.lines.push_back(fmt::format("U {} {}", i, working_.curve[i]));
        response.lines.push_back("OK");
        return response;
    }
    if (command == "M") {
        Response response = set(
            1, [](Values v) { return within(v[0], 0, 1); }, [&](Values v) { live_ = v[0] == 1; });
        response.live_changed = response.lines == std::vector<std::string>{"OK"};
        return response;
    }
    if (command == "A")
        return set(
            2, [](Values v) { return within(v[0], 0, 4095) && within(v[1], 0, 4095) && v[0] < v[1]; },
            [&](Values v) { s.calib_min = v[0], s.calib_max = v[1]; });
    if (command == "I")
        return set(
            1, [](Values v) { return within(v[0], 0, 1); }, [&](Values v) { s.invert = v[0] == 1; });
    if (command == "N")
        return set(
            1, [](Values v) { return within(v[0], 0, 7); }, [&](Values v) { s.filter = v[0]; });
    if (command == "Z")
        return set(
            2, [](Values v) { return within(v[0], 0, 45) && within(v[1], 0, 45) && v[0] + v[1] < 100; },
            [&](Values v) { s.dead_start = v[0], s.dead_end = v[1]; });
    if (command == "B")
        return set(
            2, [](Values v) { return within(v[0], 0, 1) && within(v[1], 0, 100); },
            [&](Values v) { s.button_enabled = v[0] == 1, s.engage_at = v[1]; });
    if (command == "U")
        return set(
            2, [](Values v) { return within(v[0], 0, 10) && within(v[1], 0, 100); },
            [&](Values v) { working_.curve[static_cast<std::size_t>(v[0])] = v[1]; });
    if (command == "W" && tokens.size() == 1) {
        if (flash_fails_) return err("flash");
        flash_ = working_;
        return ok();
    }
    if (command == "D" && tokens.size() == 1) {
        working_ = HandbrakeMemory{};
        return ok();
    }
    if (command == "C") {
        auto values = arguments(tokens, 1);
        if (!values) return err("format");
        switch ((*values)[0]) {
            case 1:
                calibrating_ = true;
                seen_min_ = seen_max_ = sensor_;
                return ok();
            case 0:
                if (!calibrating_) return err("cmd");
                calibrating_ = false;
                s.calib_min = seen_min_;
                s.calib_max = seen_max_;
                return reply(fmt::format("A {} {}", s.calib_min, s.calib_max));
            case -1:
                calibrating_ = false;
                return ok();
            default:
                return err("range");
        }
    }
    return err("cmd");
}

}  // namespace quorvel::sim
