// Compares one sign-in exchange (token request + profile request) made through AccountAccessor
// with the same two exchanges made with plain libcurl, against the local test server. Rounds
// alternate which goes first, so drift on the machine hits both alike.

#include "account/AccountAccessor.h"
#include "support/AccountService.h"

#include "BuildConfiguration.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
    size_t collect (char* data, size_t size, size_t count, void* userData)
    {
        static_cast<std::string*> (userData)->append (data, size * count);
        return size * count;
    }

    /** One request with a handle of its own, verified TLS, no reuse: what the client asks for. */
    bool plainExchange (const AccountService& service, const std::string& path, const std::string& body,
                        const std::vector<std::string>& headerLines)
    {
        CURL* handle = curl_easy_init();

        if (handle == nullptr)
            return false;

        const auto connectTo = "account.ostrel.example:443:127.0.0.1:" + std::to_string (service.getPort());
        curl_slist* connect = curl_slist_append (nullptr, connectTo.c_str());
        curl_slist* headers = nullptr;

        for (const auto& line : headerLines)
            headers = curl_slist_append (headers, line.c_str());

        headers = curl_slist_append (headers, "Expect:");

        const auto url = std::string ("https://") + buildconfig::accountHost + path;
        const auto ca = service.certificateAuthorityFile();
        std::string reply;

        curl_easy_setopt (handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt (handle, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt (handle, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt (handle, CURLOPT_CONNECT_TO, connect);
        curl_easy_setopt (handle, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt (handle, CURLOPT_WRITEDATA, &reply);

        if (! body.empty())
        {
            curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t> (body.size()));
            curl_easy_setopt (handle, CURLOPT_POSTFIELDS, body.c_str());
        }

        long status = 0;
        const bool ok = curl_easy_perform (handle) == CURLE_OK
                     && curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
                     && status == 200;

        curl_slist_free_all (headers);
        curl_slist_free_all (connect);
        curl_easy_cleanup (handle);
        return ok;
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    }

    using Clock = std::chrono::steady_clock;

    template <typename Function>
    double timeMs (Function&& function)
    {
        const auto start = Clock::now();
        const bool ok = function();
        const auto elapsed = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        return ok ? elapsed : -1.0;
    }
}

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 200;

    AccountService service ("server", ZEMBRIK_TEST_SOURCE_DIR);

    if (! service.isRunning())
    {
        std::fprintf (stderr, "the local account service did not start\n");
        return 1;
    }

    service.routeAccountHost();

    AccountAccessor accessor;
    accessor.editionIndex = 1;
    accessor.authorizationCode = "benchmark-code";

    const auto tokenBody = "grant_type=authorization_code&client_id=" + getClientId (1)
                         + "&client_secret=" + getClientSecret (1)
                         + "&redirect_uri=" + getRedirectUri (1) + "&code=benchmark-code";

    const auto viaAccessor = [&]
    {
        return accessor.requestAccessToken() && accessor.getUserInfo().has_value();
    };

    const auto viaPlainCurl = [&]
    {
        return plainExchange (service, "/oauth/token", tokenBody, { "Content-Type: application/x-www-form-urlencoded" })
            && plainExchange (service, "/api/user", {}, { "Content-Type: application/x-www-form-urlencoded",
                                                          "Accept: application/json",
                                                          "Authorization: Bearer default-access-token" });
    };

    // Warm both paths (library set-up, page cache, the server's first connections).
    for (int i = 0; i < 5; ++i)
        if (! viaAccessor() || ! viaPlainCurl())
        {
            std::fprintf (stderr, "an exchange failed during warm-up\n");
            return 1;
        }

    std::vector<double> accessorMs, plainMs, ratios;

    for (int round = 0; round < rounds; ++round)
    {
        double a = 0, p = 0;

        if (round % 2 == 0)
        {
            a = timeMs (viaAccessor);
            p = timeMs (viaPlainCurl);
        }
        else
        {
            p = timeMs (viaPlainCurl);
            a = timeMs (viaAccessor);
        }

        if (a < 0 || p < 0)
        {
            std::fprintf (stderr, "an exchange failed in round %d\n", round);
            return 1;
        }

        accessorMs.push_back (a);
        plainMs.push_back (p);
        ratios.push_back (a / p);
    }

    const auto medianRatio = median (ratios);
    std::printf ("rounds: %d (token request + profile request each)\n", rounds);
    std::printf ("AccountAccessor median: %.3f ms\n", median (accessorMs));
    std::printf ("plain libcurl median:   %.3f ms\n", median (plainMs));
    std::printf ("median ratio:           %.3f (goal <= 1.05)\n", medianRatio);
    return 0;
}
