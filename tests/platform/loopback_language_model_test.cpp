#include "platform_linux/loopback_language_model.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace kelvaris {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

/// A server on a free port of this machine that gives every request the same answer. An empty answer is
/// none: the connection is held until the client leaves.
class SmallServer {
public:
    explicit SmallServer(std::string answer) : answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~SmallServer() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
    std::vector<std::string> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

    static std::string answer(int status, const std::string& body, const std::string& header = "") {
        return "HTTP/1.1 " + std::to_string(status) + " Word\r\nConnection: close\r\n" + header +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

private:
    void serve() {
        for (int client; (client = accept(listener_, nullptr, nullptr)) >= 0; close(client)) {
            std::string request;
            while (!isWhole(request) && receive(client, request)) {
            }
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            if (answer_.empty()) {
                while (receive(client, request)) {
                }
            }
            for (std::size_t sent = 0; sent < answer_.size();) {
                const auto count = send(client, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                if (count <= 0) break;
                sent += static_cast<std::size_t>(count);
            }
            shutdown(client, SHUT_WR);
            while (receive(client, request)) {
            }
        }
    }
    static bool receive(int client, std::string& text) {
        char bytes[4096];
        const auto count = recv(client, bytes, sizeof bytes, 0);
        if (count > 0) text.append(bytes, static_cast<std::size_t>(count));
        return count > 0;
    }
    static bool isWhole(const std::string& request) {
        const auto end = request.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        const auto length = request.find("Content-Length: ");
        return length == std::string::npos ||
               request.size() >= end + 4 + std::stoul(request.substr(length + 16));
    }

    const std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

std::string completion(const std::string& content) {
    const nlohmann::json json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}};
    return SmallServer::answer(200, json.dump());
}

Result<std::string, std::string> asked(const SmallServer& server, std::size_t limit = 1 << 20,
                                       std::chrono::milliseconds timeout = 20s) {
    const auto model = LoopbackLanguageModel::make(
        {.baseURL = server.url(), .modelName = "small", .timeout = timeout, .responseLimit = limit});
    return model->respond("Be brief.", "Which film? \xff", {});
}

TEST(LoopbackLanguageModel, AsksAndTakesTheFirstChoice) {
    const SmallServer server(completion("[\"Ilford — HP5\"]"));
    const auto answer = asked(server);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "[\"Ilford — HP5\"]");
    const std::string request = server.requests().at(0);
    EXPECT_THAT(request, ::testing::StartsWith("POST /v1/chat/completions HTTP/1.1\r\n"));
    const auto sent = nlohmann::json::parse(request.substr(request.find("\r\n\r\n") + 4));
    EXPECT_EQ(sent["model"], "small");
    EXPECT_EQ(sent["messages"][0]["content"], "Be brief.");
    EXPECT_THAT(sent["messages"][1]["content"].get<std::string>(), HasSubstr("Which film?"));
    EXPECT_EQ(sent["stream"], false);
}

TEST(LoopbackLanguageModel, FailsWithAReason) {
    const auto reason = [](const std::string& answer, std::size_t limit = 1 << 20) {
        const SmallServer server(answer);
        const auto result = asked(server, limit);
        return result ? std::string("no failure") : result.error();
    };
    EXPECT_THAT(reason(SmallServer::answer(500, "{}")), HasSubstr("500"));
    EXPECT_THAT(reason(SmallServer::answer(200, "<html>")), HasSubstr("no text"));
    EXPECT_THAT(reason(SmallServer::answer(200, R"({"choices": []})")), HasSubstr("no text"));
    EXPECT_THAT(reason(SmallServer::answer(200, R"({"choices": [{"message": {"content": 7}}]})")),
                HasSubstr("no text"));
    EXPECT_THAT(reason(completion(std::string(300'000, 'x')), 200'000), HasSubstr("too long"));
    EXPECT_NE(reason("nonsense"), "no failure");
}

TEST(LoopbackLanguageModel, FollowsNoRedirect) {
    const SmallServer target(completion("elsewhere"));
    const SmallServer server(
        SmallServer::answer(307, "", "Location: " + target.url() + "/chat/completions\r\n"));
    EXPECT_FALSE(asked(server));
    EXPECT_TRUE(target.requests().empty());
}

TEST(LoopbackLanguageModel, GivesUpOnAServerThatIsLateOrGone) {
    const SmallServer silent("");
    EXPECT_FALSE(asked(silent, 1 << 20, 50ms));
    std::string url;
    {
        const SmallServer gone(completion("bye"));
        url = gone.url();
    }
    EXPECT_FALSE(LoopbackLanguageModel::make({.baseURL = url})->isAvailable());
    const SmallServer there(SmallServer::answer(200, R"({"data": []})"));
    EXPECT_TRUE(LoopbackLanguageModel::make({.baseURL = there.url() + "/"})->isAvailable());
    EXPECT_THAT(there.requests().at(0), ::testing::StartsWith("GET /v1/models "));
}

TEST(LoopbackLanguageModel, SpeaksToThisMachineAlone) {
    for (const char* url :
         {"http://127.0.0.1:8080/v1", "http://localhost:8080", "http://[::1]:8080/v1", "http://0x7f.1/v1"}) {
        EXPECT_TRUE(LoopbackLanguageModel::make({.baseURL = url})) << url;
    }
    for (const char* url :
         {"", "127.0.0.1", "https://example.org/v1", "http://example.org", "file:///etc/passwd",
          "http://127.0.0.1.example.org", "http://127.0.0.1@example.org/", "http://10.0.0.1/v1",
          "http://user:word@127.0.0.1/", "http://localhost.example.org"}) {
        EXPECT_FALSE(LoopbackLanguageModel::make({.baseURL = url})) << url;
    }
}

}  // namespace
}  // namespace kelvaris
