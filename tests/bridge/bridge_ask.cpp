// bridge_ask PORT METHOD PATH [BODY [ORIGIN]]: one request to 127.0.0.1:PORT, printed as
// "STATUS BODY" ("0 REASON" when nothing answers within 30 s).
//
// The Windows checks ask the bridge under Wine through this program rather than a Linux one:
// the bridge serves only a process of its own user and session, and Wine names the owner of a
// connection only when a Wine process holds it.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

std::string ask(const std::string& port, const std::string& method, const std::string& path,
                const std::string& body, const std::string& origin) {
    boost::asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                 static_cast<unsigned short>(std::stoi(port))));
    http::request<http::string_body> request{http::string_to_verb(method), path, 11};
    request.set(http::field::host, "127.0.0.1:" + port);
    request.set(http::field::connection, "close");
    if (!origin.empty()) {
        request.set(http::field::origin, origin);
    }
    if (!body.empty()) {
        request.body() = body;
    }
    request.prepare_payload();
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return std::to_string(response.result_int()) + " " + response.body();
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the body byte for byte
#endif
    if (argc < 4 || argc > 6) {
        std::cerr << "usage: bridge_ask PORT METHOD PATH [BODY [ORIGIN]]\n";
        return 2;
    }
    const std::string body = argc > 4 ? argv[4] : "";
    const std::string origin = argc > 5 ? argv[5] : "";
    std::string answer;
    // The bridge may still be starting.
    for (int attempt = 0; attempt < 600; ++attempt) {
        try {
            answer = ask(argv[1], argv[2], argv[3], body, origin);
            break;
        } catch (const std::exception& error) {
            answer = std::string("0 ") + error.what();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::cout << answer << std::flush;
    return 0;
}
