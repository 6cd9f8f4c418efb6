#include "sim/sim_platform.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "online/online.hpp"
#include "sim/updater_sim.hpp"

namespace quorvel::sim {

namespace {

// The serial ports of the simulated bus.
class SimPorts final : public serial::Ports {
  public:
    explicit SimPorts(std::shared_ptr<SimBus> bus) : bus_(std::move(bus)) {}
    command::Result<std::vector<serial::PortRecord>> enumerate() override { return bus_->ports(); }
    command::Result<std::unique_ptr<serial::Port>> open(const std::string& name) override {
        return bus_->open(name);
    }

  private:
    std::shared_ptr<SimBus> bus_;
};

// Sends the requests for one origin to another: a page built for the release service's address
// reaches a journey's local server, which the test authority vouches for.
class OriginMap final : public online::Https {
  public:
    OriginMap(std::shared_ptr<online::Https> inner, std::string from, std::string to)
        : inner_(std::move(inner)), from_(std::move(from)), to_(std::move(to)) {}

    online::Result<std::unique_ptr<online::Client>> build(const online::ClientSettings& settings) override {
        auto client = inner_->build(settings);
        if (!client) return std::unexpected(client.error());
        return std::make_unique<Client>(std::move(*client), from_, to_);
    }

  private:
    class Client final : public online::Client {
      public:
        Client(std::unique_ptr<online::Client> inner, std::string from, std::string to)
            : inner_(std::move(inner)), from_(std::move(from)), to_(std::move(to)) {}
        online::Result<std::unique_ptr<online::Response>> send(const online::Request& request) override {
            if (!request.url.starts_with(from_ + "/")) return inner_->send(request);
            online::Request mapped = request;
            mapped.url = to_ + request.url.substr(from_.size());
            return inner_->send(mapped);
        }

      private:
        std::unique_ptr<online::Client> inner_;
        std::string from_, to_;
    };

    std::shared_ptr<online::Https> inner_;
    std::string from_, to_;
};

// QUORVEL_SIM_ORIGIN_MAP="<origin>=<origin>", both https.
std::shared_ptr<online::Https> mapped_origin(std::shared_ptr<online::Https> https) {
    const char* setting = std::getenv("QUORVEL_SIM_ORIGIN_MAP");
    if (!setting || !*setting) return https;
    std::string text = setting;
    auto equals = text.find('=');
    if (equals == std::string::npos || !text.starts_with("https://") ||
        text.compare(equals + 1, 8, "https://") != 0)
        throw std::runtime_error("QUORVEL_SIM_ORIGIN_MAP: expected \"https://<from>=https://<to>\", got \"" +
                                 text + "\"");
    return std::make_shared<OriginMap>(std::move(https), text.substr(0, equals), text.substr(equals + 1));
}

}  // namespace

app::Platform sim_platform(std::shared_ptr<SimBus> bus, std::shared_ptr<games::SimMachine> machine) {
    app::Platform platform;
    platform.games = std::move(machine);
    platform.hid = attached_updater(bus);  // a shifter sent into its updater shows up here
    platform.ports = std::make_shared<SimPorts>(std::move(bus));
    // The system's authorities, and the test authority of a local HTTPS server when a test names one.
    online::TrustStore trust = online::system_trust_store();
    if (const char* ca_file = std::getenv("QUORVEL_SIM_CA_FILE"); ca_file && *ca_file)
        trust.pem_files.emplace_back(ca_file);
    platform.https = mapped_origin(online::curl_https(std::move(trust)));
    platform.vault = online::secret_service_vault();
    return platform;
}

std::shared_ptr<games::SimMachine> shared_sim_machine() {
    static const auto machine = std::make_shared<games::SimMachine>();
    return machine;
}

app::Platform sim_platform() {
    return sim_platform(shared_sim_bus(), shared_sim_machine());
}

}  // namespace quorvel::sim
