#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// The local server's connection handling, seen from a plain socket: a client slowed by load (the
// network thread busy, the process not scheduled) must still be answered, and must learn from the
// answer that the connection ends instead of finding it closed under its next request.

namespace {

class RawConnection {
public:
    explicit RawConnection(int port) : port(port)
    {
        descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        connected =
            descriptor >= 0 && ::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawConnection()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool isConnected() const { return connected; }

    // Whether the server wrote or closed anything within the time.
    bool serverActsWithin(int milliseconds) const
    {
        pollfd entry{descriptor, POLLIN, 0};
        return ::poll(&entry, 1, milliseconds) > 0;
    }

    bool sendRequest(const std::string &path) const
    {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        return ::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    }

    // Everything the server sends until it closes the connection (bounded by the time).
    std::string readUntilClosed(int milliseconds) const
    {
        std::string received;
        char buffer[4096];
        while (serverActsWithin(milliseconds)) {
            const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            received.append(buffer, size_t(count));
        }
        return received;
    }

private:
    int port = 0;
    int descriptor = -1;
    bool connected = false;
};

}  // namespace

TEST(TestHttpServer, ASlowClientIsAnsweredAndToldThatTheConnectionEnds)
{
    TestHttpServer server;
    server.routeJson(QStringLiteral("GET"), QStringLiteral("/ping"), 200, R"({"pong":true})");
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.isConnected());

    EXPECT_FALSE(connection.serverActsWithin(150)) << "the server closed a new connection before its request came";
    ASSERT_TRUE(connection.sendRequest("/ping"));
    const std::string answer = connection.readUntilClosed(5000);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos)
        << "the answer does not say that the connection ends: " << answer;
    EXPECT_NE(answer.find(R"({"pong":true})"), std::string::npos) << answer;
}
