// The relay's libcurl client: one easy handle per call, bounded in time and size.
#include "relay/http_client.h"

#include "relay/core/log_text.h"

#include <curl/curl.h>

#include <memory>

namespace relay {

// libcurl must be set up once with curl_global_init() before the first call, while the program
// has a single thread: main() does it. Each call then owns its easy handle, so calls from many
// threads at once share nothing.

namespace {

struct Transfer {
    std::string body;
    std::size_t maxBytes = 0;
    bool overLimit = false;
};

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Counted after decoding, so a small compressed answer cannot unfold into a huge one.
    if (bytes > transfer->maxBytes - transfer->body.size()) {
        transfer->overLimit = true;
        return 0; // any other count than `bytes` makes libcurl abort with CURLE_WRITE_ERROR
    }
    transfer->body.append(data, bytes);
    return bytes;
}

std::string sizeText(std::size_t bytes)
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// libcurl's detail ends with a line break; the log wants none.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return logSafe(text);
}

// The host an error names: the address's path and query may carry what the log must not show.
std::string hostOf(const std::string& url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
        return "an unreadable address";
    std::string text = logSafe(host);
    curl_free(host);
    return text;
}

HttpResult failure(const std::string& host, const std::string& reason, HttpResult::NoAnswer why)
{
    HttpResult result;
    result.error = host + ": " + reason;
    result.noAnswer = why;
    return result;
}

HttpResult::NoAnswer noAnswerOf(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpResult::NoAnswer::TimedOut;
    case CURLE_COULDNT_CONNECT:
        return HttpResult::NoAnswer::Refused;
    default:
        return HttpResult::NoAnswer::Network;
    }
}

HttpResult get(const ClientLimits& limits, const HttpRequest& request)
{
    const std::string& url = request.url;
    const std::string host = hostOf(url);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle)
        return failure(host, "cannot create a libcurl handle", HttpResult::NoAnswer::Network);
    CURL* curl = handle.get();
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    for (const std::string& line : request.headers) {
        curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
        if (longer == nullptr)
            return failure(host, "cannot hold a header line", HttpResult::NoAnswer::Network);
        headers.release();
        headers.reset(longer);
    }

    Transfer transfer;
    transfer.maxBytes = limits.maxBytes;
    char detail[CURL_ERROR_SIZE] = {};

    // Certificate checks and the proxy variables are libcurl's defaults and stay so; the options
    // below only narrow what a call may do.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Time-outs must not use SIGALRM: the relay's threads share one signal mask.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalSeconds);
    // Refused before a byte of the body when the length is announced; the write callback
    // catches chunked and compressed answers.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, limits.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);

    const CURLcode code = curl_easy_perform(curl);
    if (transfer.overLimit || code == CURLE_FILESIZE_EXCEEDED)
        return failure(host, "answer over " + sizeText(limits.maxBytes), HttpResult::NoAnswer::TooLarge);
    if (code != CURLE_OK) {
        std::string reason = curl_easy_strerror(code);
        if (detail[0] != '\0')
            reason += " (" + trimmed(detail) + ")";
        return failure(host, reason, noAnswerOf(code));
    }

    HttpResult result;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(transfer.body);
    // Kept as sent: only the caller knows the clock an HTTP-date is read against.
    curl_header* header = nullptr;
    if (curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header != nullptr)
        result.retryAfter = trimmed(header->value);
    if (curl_easy_header(curl, "Content-Range", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header != nullptr)
        result.contentRange = trimmed(header->value);
    return result;
}

} // namespace

HttpGet makeCurlClient(ClientLimits limits)
{
    return [limits = std::move(limits)](const HttpRequest& request) { return get(limits, request); };
}

} // namespace relay
