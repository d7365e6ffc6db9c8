#pragma once
// The servers of one run (a login server and its zone servers), each with its own port and
// script, started together; a sent payload may name another server's port.
#include <memory>
#include <string>
#include <vector>

#include "testserver/ScriptedTestServer.h"
#include "testserver/TestServerScript.h"

class TestServerRun {
public:
    explicit TestServerRun(std::vector<TestServerNamedScript> servers, TestServerOptions options = {});
    ~TestServerRun();
    TestServerRun(const TestServerRun&) = delete;
    TestServerRun& operator=(const TestServerRun&) = delete;

    // Reads a run's text (see TestServerScript::ParseRun); false with the reason.
    static bool Parse(std::string_view text, std::unique_ptr<TestServerRun>* run, std::string* error,
                      TestServerOptions options = {});

    // Every server listens and starts its script; false when one cannot listen.
    bool Start();
    size_t Count() const { return servers_.size(); }
    const std::string& Name(size_t i) const { return names_[i]; }
    ScriptedTestServer& Server(size_t i) { return *servers_[i]; }
    // The server of that name, or null.
    ScriptedTestServer* Find(const std::string& name);
    // Waits at most `timeoutMs` for each script to end; true when all have.
    bool Wait(uint32_t timeoutMs);
    bool Passed() const;
    // The failures, each "NAME: why", one a line.
    std::string Failure() const;

private:
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<ScriptedTestServer>> servers_;
};
