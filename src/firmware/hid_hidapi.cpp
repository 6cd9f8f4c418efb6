// The real machine's HID devices through hidapi's hidraw backend.
#include <hidapi/hidapi.h>

#include <climits>
#include <cwchar>
#include <mutex>
#include <string_view>

#include "firmware/firmware.hpp"

namespace quorvel::firmware {

namespace {

using command::fail;

// hidapi reports errors as wide strings; they are ASCII in practice, but convert properly anyway.
std::string narrow(const wchar_t* text) {
    if (!text) return "unknown error";
    std::string out;
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (; *text; ++text) {
        std::size_t n = std::wcrtomb(buffer, *text, &state);
        if (n == static_cast<std::size_t>(-1)) {
            out += '?';
            state = {};
        } else {
            out.append(buffer, n);
        }
    }
    return out;
}

// hidapi keeps one error text for the whole process (not one per thread) and frees and replaces it in
// hid_init, hid_exit, hid_enumerate and hid_open_path; hid_error(NULL) hands out that text. So those
// calls, and reading the text, run one at a time under this lock. An open device keeps an error text
// of its own, which its reads, writes and hid_error(device) alone touch: those need no lock.
std::mutex library_mutex;
// hid_init and hid_exit act on the whole library, so runs share one start and the last one out
// releases it.
int library_users = 0;

class HidapiDevice final : public HidDevice {
  public:
    explicit HidapiDevice(hid_device* device) : device_(device) {}
    ~HidapiDevice() override { hid_close(device_); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    Result<std::size_t> write(std::span<const std::uint8_t> report) override {
        int written = hid_write(device_, report.data(), report.size());
        if (written < 0) return fail(narrow(hid_error(device_)));
        return static_cast<std::size_t>(written);
    }

    Result<std::size_t> read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        int read = hid_read_timeout(device_, into.data(), into.size(), static_cast<int>(timeout.count()));
        if (read < 0) return fail(narrow(hid_error(device_)));
        return static_cast<std::size_t>(read);
    }

  private:
    hid_device* device_;
};

class HidapiContext final : public HidContext {
  public:
    HidapiContext() = default;
    ~HidapiContext() override {
        std::lock_guard lock(library_mutex);
        if (--library_users == 0) hid_exit();
    }
    HidapiContext(const HidapiContext&) = delete;
    HidapiContext& operator=(const HidapiContext&) = delete;

    Result<std::vector<HidDeviceInfo>> enumerate() override {
        std::vector<HidDeviceInfo> found;
        std::lock_guard lock(library_mutex);
        hid_device_info* list = hid_enumerate(0, 0);
        if (!list) {
            // hidapi answers an empty system and a failed scan alike; only its text tells them apart.
            std::string error = narrow(hid_error(nullptr));
            if (std::string_view(error).starts_with("No HID devices")) return found;
            return fail(error);
        }
        for (auto* entry = list; entry; entry = entry->next)
            found.push_back({entry->vendor_id, entry->product_id, entry->path ? entry->path : ""});
        hid_free_enumeration(list);
        return found;
    }

    Result<std::unique_ptr<HidDevice>> open(const std::string& path) override {
        std::lock_guard lock(library_mutex);
        hid_device* device = hid_open_path(path.c_str());
        if (!device) return fail(narrow(hid_error(nullptr)));
        return std::make_unique<HidapiDevice>(device);
    }
};

class HidapiBackend final : public HidBackend {
  public:
    Result<std::unique_ptr<HidContext>> start() override {
        std::lock_guard lock(library_mutex);
        if (hid_init() != 0) return fail(narrow(hid_error(nullptr)));
        ++library_users;
        return std::make_unique<HidapiContext>();
    }
};

}  // namespace

std::shared_ptr<HidBackend> hidapi_backend() {
    return std::make_shared<HidapiBackend>();
}

}  // namespace quorvel::firmware
