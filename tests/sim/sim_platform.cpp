#include "sim/sim_platform.hpp"

#include <cstdlib>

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

}  // namespace

app::Platform sim_platform(std::shared_ptr<SimBus> bus) {
    app::Platform platform;
    platform.hid = attached_updater(bus);  // a shifter sent into its updater shows up here
    platform.ports = std::make_shared<SimPorts>(std::move(bus));
    // The system's authorities, and the test authority of a local HTTPS server when a test names one.
    online::TrustStore trust = online::system_trust_store();
    if (const char* ca_file = std::getenv("QUORVEL_SIM_CA_FILE"); ca_file && *ca_file)
        trust.pem_files.emplace_back(ca_file);
    platform.https = online::curl_https(std::move(trust));
    platform.vault = online::secret_service_vault();
    return platform;
}

app::Platform sim_platform() {
    return sim_platform(shared_sim_bus());
}

}  // namespace quorvel::sim
