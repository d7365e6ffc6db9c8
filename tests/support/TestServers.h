#pragma once
// The local HTTP and FTP servers of tools/testservers, started by a test on 127.0.0.1 and
// a free port. A server exits by itself after its time limit; the object stops it when the
// test is done and kills it if it will not stop.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace testsupport {

// A port on 127.0.0.1 on which nothing listens: connections to it are refused.
inline int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class TestServer {
public:
    struct FtpOptions {
        bool refusePassive = false;
        bool refuseStore = false;
    };

    static std::unique_ptr<TestServer> Http(const std::filesystem::path& root) {
        return Start({(ProgramFolder() / "http_test_server.py").string(), "--root", root.string()}, {});
    }
    static std::unique_ptr<TestServer> Ftp(const std::filesystem::path& root, const std::filesystem::path& record,
                                           FtpOptions o) {
        std::vector<std::string> argv{(ProgramFolder() / "ftp_test_server.py").string(), "--root", root.string(),
                                      "--record", record.string()};
        if (o.refusePassive) argv.push_back("--refuse-passive");
        if (o.refuseStore) argv.push_back("--refuse-store");
        auto server = Start(argv, record);
        return server;
    }

    ~TestServer() { child_.Stop(); }
    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The commands an FTP server received, one a line.
    std::string Commands() const { return record_.empty() ? std::string() : ReadFileText(record_); }

private:
    static std::unique_ptr<TestServer> Start(const std::vector<std::string>& argv, std::filesystem::path record) {
        auto server = std::unique_ptr<TestServer>(new TestServer);
        ChildProcess::Options o;
        o.pipeStdout = true;
        if (!server->child_.Start(argv, o)) return nullptr;
        const std::optional<std::string> line = server->child_.ReadLine(60000);
        if (!line) return nullptr;
        server->port_ = std::atoi(line->c_str());
        server->record_ = std::move(record);
        return server->port_ > 0 ? std::move(server) : nullptr;
    }
    TestServer() = default;

    ChildProcess child_;
    int port_ = 0;
    std::filesystem::path record_;
};

}  // namespace testsupport
