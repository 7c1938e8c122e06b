/*
 * Times one exchange after another with a server on the same machine. A benchmark hands timed a
 * callable; timed keeps one steady-clock sample per iteration and passes them all to
 * reportLatency, which sorts them and sets the counters. roundTrip blocks until the exchange is
 * over and reports failure only as an empty or short answer, so the caller has to check the text.
 */
#pragma once

// What the AI control benchmarks share: one HTTP request per loopback
// connection, and latency samples reported as median and p99.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace McpBench
{
    // Sends the request on a new connection and reads the answer until the peer closes.
    inline std::string roundTrip (int port, const std::string& request)
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) port);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::connect (fd, (sockaddr*) &a, sizeof (a)) != 0)
        {
            ::close (fd);
            return {};
        }
        // Turns off Nagle's algorithm, so a small last piece of the request is not held back for
        // an acknowledgement and counted as latency.
        const int one = 1;
        ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));

        size_t sent = 0;
        while (sent < request.size())
        {
            const auto n = ::send (fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += (size_t) n;
        }

        std::string answer;
        char buf[16384];
        for (;;)
        {
            // The end of the answer is the peer's close (0), so the request must ask for
            // "Connection: close"; on a kept-alive connection this loop would go on waiting.
            const auto n = ::recv (fd, buf, sizeof (buf), 0);
            if (n <= 0)
                break;
            answer.append (buf, (size_t) n);
        }
        ::close (fd);
        return answer;
    }

    inline void reportLatency (benchmark::State& state, std::vector<double>& micros)
    {
        if (micros.empty())
            return;
        std::sort (micros.begin(), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
        // The cast rounds down: 150 samples give index 148, a single one index 0.
        state.counters["p99_us"] = micros[std::min (micros.size() - 1, (size_t) ((double) micros.size() * 0.99))];
    }

    template <typename Fn>
    void timed (benchmark::State& state, Fn&& fn)
    {
        std::vector<double> micros;
        micros.reserve (4096);
        for (auto _ : state)
        {
            const auto t0 = std::chrono::steady_clock::now();
            fn();
            micros.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count());
        }
        reportLatency (state, micros);
    }
}
