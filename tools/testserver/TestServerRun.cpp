/*
 * Holds the servers of one run as parallel name and server lists, all built with the same options.
 * Those options gain a port lookup that captures the run and resolves a name through Find each
 * time it is called, so one server's script can use another's port. Start, Wait and Passed walk
 * the servers in list order and stop at the first false, and Failure joins every failing server's
 * reason.
 */
#include "testserver/TestServerRun.h"

TestServerRun::TestServerRun(std::vector<TestServerNamedScript> servers, TestServerOptions options) {
    // The lambda captures this, so the run must outlive every server that calls it; a name with no
    // server makes it return false and leaves port unwritten.
    options.portOf = [this](const std::string& name, uint16_t* port) {
        ScriptedTestServer* server = Find(name);
        if (!server) return false;
        *port = server->Port();
        return true;
    };
    for (TestServerNamedScript& named : servers) {
        names_.push_back(named.name);
        servers_.push_back(std::make_unique<ScriptedTestServer>(std::move(named.script), options));
    }
}

TestServerRun::~TestServerRun() = default;

bool TestServerRun::Parse(std::string_view text, std::unique_ptr<TestServerRun>* run, std::string* error,
                          TestServerOptions options) {
    std::vector<TestServerNamedScript> servers;
    if (!TestServerScript::ParseRun(text, &servers, error)) return false;
    *run = std::make_unique<TestServerRun>(std::move(servers), options);
    return true;
}

bool TestServerRun::Start() {
    for (auto& server : servers_)
        if (!server->Start()) return false;
    return true;
}

ScriptedTestServer* TestServerRun::Find(const std::string& name) {
    // Linear search that returns the first server with a matching name.
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return servers_[i].get();
    return nullptr;
}

bool TestServerRun::Wait(uint32_t timeoutMs) {
    for (auto& server : servers_)
        if (!server->Wait(timeoutMs)) return false;
    return true;
}

bool TestServerRun::Passed() const {
    for (const auto& server : servers_)
        if (!server->Passed()) return false;
    return true;
}

std::string TestServerRun::Failure() const {
    std::string text;
    for (size_t i = 0; i < servers_.size(); ++i) {
        const std::string why = servers_[i]->Failure();
        if (why.empty()) continue;
        if (!text.empty()) text += '\n';
        // A server with an empty name, as in a single-script run, gets no prefix.
        text += (names_[i].empty() ? std::string() : names_[i] + ": ") + why;
    }
    return text;
}
