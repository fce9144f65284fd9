/*
 * Talks to an SFTP server through libcurl. One Connection per SftpExchange owns a curl handle, and
 * Reset restores the handle's common options before every request while the session itself
 * survives. Each operation sets its URL and callbacks, calls Run, and turns a failing CURLcode
 * into an ExchangeError of some Kind through Throw, which explains host-key refusals using what
 * OnHostKey recorded. Renames and removals go to the server as quote commands in one request, with
 * pwd markers between them to tell which command failed. FetchHostKey connects only to record the
 * server's key, and TrustHostKey rewrites the known-hosts file so that this key is the one kept
 * for the host.
 */
#include "transfer/sftp_exchange.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "core/file_system.h"

namespace doz::transfer {

namespace {

using Kind = ExchangeError::Kind;

void StartCurl() {
    // The function-local static runs curl_global_init once. Its result is kept, so every later
    // call throws the same failure again.
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK)
        throw ExchangeError(Kind::Failed, std::string("libcurl did not start: ") + curl_easy_strerror(started));
}

// The parsed address, which yields both the URL libcurl connects to and the pattern used to match
// and write known-hosts entries.
struct Address {
    std::string host;  // without the brackets of an IPv6 literal
    int port = 22;
    std::string url;   // "sftp://host:port"
    // How the known-hosts file names it: the bare host on port 22, "[host]:port" otherwise.
    std::string pattern;
};

Address ParseAddress(const std::string& text) {
    const auto bad = [&](const std::string& why) {
        return ExchangeError(Kind::Failed, "The exchange address is not sftp://host[:port]: " + why);
    };
    std::string rest = text.substr(std::strlen("sftp://"));
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    // A user or password belongs in their own settings, and the text may not be shown.
    if (rest.find('@') != std::string::npos) throw bad("it holds a user name");
    Address a;
    std::string port;
    bool ipv6 = false;
    // A bracketed host is an IPv6 literal, whose own colons must not be read as the port
    // separator. For example, "[::1]:2222" gives host "::1" and port "2222".
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) throw bad("the ']' is missing");
        a.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') throw bad("text follows the ']'");
        if (!after.empty()) port = after.substr(1);
        ipv6 = true;
    } else {
        // Without brackets the first colon splits host from port: "h:2200" gives host "h" and port
        // "2200".
        const auto colon = rest.find(':');
        a.host = rest.substr(0, colon);
        if (colon != std::string::npos) port = rest.substr(colon + 1);
    }
    // An unbracketed host that still holds a colon had more than one, like a bare IPv6 literal,
    // and is refused together with slashes, blanks and stray brackets.
    if (a.host.empty() || a.host.find_first_of("/ \t[]") != std::string::npos ||
        (!ipv6 && a.host.find(':') != std::string::npos))
        throw bad("no host name");
    if (!port.empty()) {
        // At most five digits keeps std::stoi within int before the range check. "99999" passes
        // this line but fails the next check.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) throw bad("the port");
        a.port = std::stoi(port);
        if (a.port < 1 || a.port > 65535) throw bad("the port");
    }
    const std::string host = ipv6 ? "[" + a.host + "]" : a.host;
    a.url = "sftp://" + host + ":" + std::to_string(a.port);
    // For example, port 22 gives the pattern "::1", and port 2222 gives "[::1]:2222".
    a.pattern = a.port == 22 ? a.host : "[" + a.host + "]:" + std::to_string(a.port);
    return a;
}

std::string Base64(const std::string& bytes, bool padded) {
    // Four characters per three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes. The resize then drops that NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    if (!padded)
        while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

std::string Unbase64(const std::string& text) {
    std::string out(3 * (text.size() / 4) + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // Text that does not decode gives an empty string, which OnHostKey then records as no key and
    // Names as no match.
    if (n < 0) return {};
    out.resize(static_cast<std::size_t>(n));
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && !out.empty(); ++it) out.pop_back();
    return out;
}

std::string Sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), size);
}

// The key type an SSH key blob starts with ("ssh-ed25519", "ecdsa-sha2-nistp256", ...).
std::string KeyType(const std::string& blob) {
    if (blob.size() < 4) return "unknown";
    const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
    // An SSH key blob starts with a big-endian 4-byte length and then the type name. Bytes 00 00
    // 00 0b followed by "ssh-ed25519" give n = 11.
    const std::size_t n = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
    // Type names longer than 64 bytes, or longer than the blob holds, count as unknown rather than
    // being cut.
    if (n == 0 || n > 64 || 4 + n > blob.size()) return "unknown";
    return blob.substr(4, n);
}

std::string Fingerprint(const std::string& blob) { return "SHA256:" + Base64(Sha256(blob), false); }

// What the host-key function saw of the server.
struct KeySeen {
    bool fetchOnly = false;  // look at the key, never go on to log in
    bool called = false;
    curl_khmatch match = CURLKHMATCH_MISSING;
    std::string blob;
};

// libcurl calls this with the server's key and the result of comparing it with the known-hosts
// file given in Reset.
int OnHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* data) {
    auto* seen = static_cast<KeySeen*>(data);
    seen->called = true;
    seen->match = match;
    seen->blob.clear();
    if (found && found->key)
        seen->blob = found->len ? std::string(found->key, found->len) : Unbase64(found->key);
    // Fetching always refuses, so the request ends before any login, with the key already
    // recorded.
    if (seen->fetchOnly) return CURLKHSTAT_REJECT;
    // Only an exact match lets the login go on. A missing or changed key ends the request, and
    // Throw then explains it from `seen`.
    return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}

// A path as a double-quoted argument of a quote command.
std::string Quoted(const std::string& path) {
    // For example, a"b\c becomes "a\"b\\c".
    std::string out = "\"";
    for (const char c : path) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool ParseNumber(const std::string& text, std::uint64_t& value) {
    // At most 19 digits keeps std::stoull below 2^64, whose largest value has 20 digits.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
}

// One line of the server's long listing (OpenSSH's: mode, links, user, group, size, three
// date fields, then the name after one space); false for anything else.
bool ParseLongName(const std::string& line, RemoteFile& file) {
    std::size_t pos = 0;
    // Eight fields, each ended by a space. Runs of spaces between them are skipped, and pos stays
    // on the space after the eighth field.
    std::string fields[8];
    for (std::string& field : fields) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        const std::size_t end = line.find(' ', pos);
        // A line with fewer than eight space-ended fields, such as a header or a short line, is
        // refused.
        if (end == std::string::npos || end == pos) return false;
        field = line.substr(pos, end - pos);
        pos = end;
    }
    // Some servers add a mark for ACLs or extended attributes after the ten mode letters.
    if (fields[0].size() < 10 || fields[0][0] != '-') return false;
    if (!ParseNumber(fields[4], file.size)) return false;
    // The name is everything after the single space, so names holding spaces stay whole.
    file.name = line.substr(pos + 1);
    return !file.name.empty();
}

// libcurl keeps pointers to `error`, to `seen` and to the Connection itself, so an instance must
// stay where it was built. It owns the handle and the quote list and frees both when destroyed.
struct Connection {
    ExchangeSettings settings;
    Address address;
    CURL* curl = nullptr;
    curl_slist* quotes = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    KeySeen seen;
    // What a request's callbacks gather.
    std::string received;
    // Counted by CountMarker during a quote request.
    std::size_t markers = 0;
    // An exception raised in a write callback, carried across libcurl's C frames and rethrown by
    // Run.
    std::exception_ptr thrown;

    Connection(const ExchangeSettings& s, bool fetchOnly);
    ~Connection() {
        if (quotes) curl_slist_free_all(quotes);
        if (curl) curl_easy_cleanup(curl);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The URL of a folder (with a trailing '/') or of a file in it.
    std::string Url(const std::string& folder, const std::string& name = {}) const;
    // The path a quote command gives the server: relative ones start at the login's home.
    static std::string ServerPath(const std::string& folder, const std::string& name);
    std::string Shown(const std::string& folder, const std::string& name = {}) const {
        return (folder.empty() ? name : name.empty() ? folder : folder + "/" + name) + " on " + address.url;
    }

    // Runs the request set up on the handle; on failure throws what `what` failed with.
    void Perform(const std::string& what);
    CURLcode Run();
    [[noreturn]] void Throw(CURLcode code, const std::string& what);
    void Reset();
    // For example, with connectSeconds 10 and 80 MB (83,886,080 bytes) the limit is 30 + 10240 =
    // 10270 seconds. A setting below 1 counts as 1.
    long RequestSeconds(std::uint64_t bytes) const {
        // At least 8 KB a second, beside the waits; the low-speed limit ends a stall sooner.
        return static_cast<long>(3 * std::max(1, settings.connectSeconds) + bytes / 8192);
    }
    // Runs quote commands in one request after a marker each; returns CURLE_OK or the
    // failure, with `failed` the index of the command that failed.
    CURLcode RunQuotes(const std::string& folder, const std::vector<std::string>& commands, std::size_t& failed);
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* impl) {
    // Keeps the whole chunk and reports all of it taken, so libcurl never stops the listing early.
    static_cast<Connection*>(impl)->received.append(data, size * count);
    return size * count;
}

std::size_t CountMarker(char*, std::size_t size, std::size_t count, void* impl) {
    // Counts each header callback during a quote request, which RunQuotes reads as the answers of
    // its pwd markers.
    ++static_cast<Connection*>(impl)->markers;
    return size * count;
}

Connection::Connection(const ExchangeSettings& s, bool fetchOnly) : settings(s) {
    StartCurl();
    address = ParseAddress(s.address);
    // A fetch-only connection never logs in, so the checks on the known-hosts file and the
    // credentials below are skipped for it.
    seen.fetchOnly = fetchOnly;
    if (!fetchOnly) {
        if (s.knownHosts.empty())
            throw ExchangeError(Kind::Untrusted, "No known-hosts file is set, so the host key of " + address.url +
                                                     " cannot be checked");
        if (s.user.empty()) throw ExchangeError(Kind::LoginRefused, "No user is set for " + address.url);
        if (s.keyFile.empty() && s.password.empty())
            throw ExchangeError(Kind::LoginRefused, "Neither a key file nor a password is set for " + address.url);
        if (!s.keyFile.empty()) {
            // stat follows links, so the mode checked is that of the key file itself. Any group or
            // other bit fails: 0644 is refused and 0600 passes.
            struct stat st{};
            if (::stat(s.keyFile.c_str(), &st) != 0)
                throw ExchangeError(Kind::Untrusted, "The key file " + s.keyFile + " cannot be read: " +
                                                         std::strerror(errno));
            // As ssh itself: a private key others may read is no longer the user's alone.
            if (st.st_mode & 077)
                throw ExchangeError(Kind::Untrusted, "The key file " + s.keyFile +
                                                         " may be read by others; make it the owner's alone "
                                                         "(chmod 600 " + s.keyFile + ")");
        }
    }
    // The handle is made only after every check has passed, and Reset gives it its options.
    curl = curl_easy_init();
    if (!curl) throw ExchangeError(Kind::Failed, "libcurl could not make a handle");
    Reset();
}

// Every operation calls this first, so an option from an earlier request, such as upload, NOBODY,
// a callback or a longer timeout, never carries over.
void Connection::Reset() {
    // What stays the same for every request; the connection survives a reset.
    curl_easy_reset(curl);
    // curl_easy_reset forgets the error buffer as well, so it is given again here.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // With this option libcurl uses no signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only sftp may be used, so no URL built here can switch libcurl to another protocol.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "sftp");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(1, settings.connectSeconds)));
    // A server that stops answering in the middle of a transfer counts as gone.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Ten seconds at least: connectSeconds 2 gives 10 seconds, and 10 gives 30 seconds below one
    // byte a second before the transfer ends.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(10, 3 * settings.connectSeconds)));
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // Waits outside a transfer (opening, closing, listing, renaming) know no low speed:
    // every request has an end, which a transfer's own size pushes out.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, RequestSeconds(0));
    // libcurl asks the server for the type of key the file holds for it. Fetching asks
    // for none, so a server whose key changed type still shows its key.
    curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS,
                     seen.fetchOnly || settings.knownHosts.empty() ? "/dev/null" : settings.knownHosts.c_str());
    curl_easy_setopt(curl, CURLOPT_SSH_KEYFUNCTION, OnHostKey);
    curl_easy_setopt(curl, CURLOPT_SSH_KEYDATA, &seen);
    if (!settings.user.empty()) curl_easy_setopt(curl, CURLOPT_USERNAME, settings.user.c_str());
    long auth = 0;
    if (!settings.keyFile.empty()) {
        auth |= CURLSSH_AUTH_PUBLICKEY;
        curl_easy_setopt(curl, CURLOPT_SSH_PRIVATE_KEYFILE, settings.keyFile.c_str());
    }
    if (!settings.password.empty()) {
        auth |= CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.c_str());
    }
    // With neither a key file nor a password, which happens only when fetching, public-key is the
    // single type offered.
    curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, auth ? auth : static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
    if (quotes) {
        curl_slist_free_all(quotes);
        quotes = nullptr;
    }
    received.clear();
    markers = 0;
    thrown = nullptr;
    // Clearing the quote list, the gathered state and the error here keeps each request's results
    // its own.
    error[0] = '\0';
}

std::string Connection::Url(const std::string& folder, const std::string& name) const {
    // A relative folder starts at "/~", libcurl's mark for the login's home folder.
    std::string url = address.url + (!folder.empty() && folder.front() == '/' ? "" : "/~");
    std::size_t pos = 0;
    // Using <= also handles the part after the last slash. Empty and "." parts add nothing.
    while (pos <= folder.size()) {
        std::size_t end = folder.find('/', pos);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(pos, end - pos);
        if (!part.empty() && part != ".") {
            char* escaped = curl_easy_escape(curl, part.data(), static_cast<int>(part.size()));
            url += "/" + std::string(escaped ? escaped : "");
            curl_free(escaped);
        }
        pos = end + 1;
    }
    if (name.empty()) return url + "/";
    char* escaped = curl_easy_escape(curl, name.data(), static_cast<int>(name.size()));
    url += "/" + std::string(escaped ? escaped : "");
    curl_free(escaped);
    return url;
}

// Trailing slashes go, except a lone "/". For example, ("out/", "a.zip") gives "out/a.zip", and
// ("", "a.zip") gives just "a.zip".
std::string Connection::ServerPath(const std::string& folder, const std::string& name) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path == ".") return name;
    return path + "/" + name;
}

CURLcode Connection::Run() {
    // Clearing these keeps a key or message from an earlier request out of this request's error.
    seen.called = false;
    error[0] = '\0';
    const CURLcode code = curl_easy_perform(curl);
    // The sink's own exception wins over the write error that libcurl reports after the callback
    // returned 0.
    if (thrown) std::rethrow_exception(thrown);
    return code;
}

void Connection::Perform(const std::string& what) {
    const CURLcode code = Run();
    if (code != CURLE_OK) Throw(code, what);
}

void Connection::Throw(CURLcode code, const std::string& what) {
    // libcurl's error buffer, when filled, is more specific than the generic text for the code.
    std::string detail = error[0] ? error : curl_easy_strerror(code);
    // libcurl does not put the password in its messages; this makes sure of it.
    if (!settings.password.empty())
        for (std::size_t at; (at = detail.find(settings.password)) != std::string::npos;)
            detail.replace(at, settings.password.size(), "(password)");
    const std::string& server = address.url;
    // When the key function ran, the refusal came from the host key. The message then names the
    // key's type and fingerprint, so the user can compare them with the server's.
    if (code == CURLE_PEER_FAILED_VERIFICATION && seen.called) {
        const std::string type = KeyType(seen.blob);
        const std::string fingerprint = Fingerprint(seen.blob);
        if (seen.match == CURLKHMATCH_MISMATCH)
            throw ExchangeError(Kind::Untrusted,
                                "The host key of " + address.pattern + " has CHANGED: it now shows the " + type +
                                    " key " + fingerprint + ", not the one in " + settings.knownHosts +
                                    ". Someone may be in between. Ask the server's administrator whether the key "
                                    "changed, and only then trust it with ravirora --trust-host");
        throw ExchangeError(Kind::Untrusted, "The host " + address.pattern + " is unknown: its " + type + " key " +
                                                 fingerprint + " is not in " + settings.knownHosts +
                                                 ". If that is the server's key, trust it with ravirora --trust-host");
    }
    // Maps the code to a Kind: a network failure or timeout is Unreachable, a login refusal is
    // LoginRefused, and a key refusal is Untrusted.
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
            throw ExchangeError(Kind::Untrusted, "The host key of " + server + " was not accepted: " + detail);
        case CURLE_LOGIN_DENIED:
            throw ExchangeError(Kind::LoginRefused, server + " refused the login of " + settings.user + ": " + detail);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            throw ExchangeError(Kind::Unreachable, what + ": " + detail);
        case CURLE_SSH:
            // libssh2 1.10 offers ECDSA and Ed25519 host keys, but RSA ones only with SHA-1,
            // which OpenSSH no longer accepts; trying later does not help.
            if (detail.find("exchange encryption keys") != std::string::npos)
                throw ExchangeError(Kind::Failed,
                                    what + ": the server and we share no host key type or cipher (" + detail +
                                        "). An RSA-only server is not supported; a server whose key changed type "
                                        "needs its new key trusted with ravirora --trust-host");
            // libssh2 says so when the connection itself failed or was lost.
            for (const char* lost : {"establishing ssh session", "ocket", "isconnect", "imed out", "imeout"})
                if (detail.find(lost) != std::string::npos)
                    throw ExchangeError(Kind::Unreachable, what + ": the connection failed: " + detail);
            // Any other CURLE_SSH text is an ordinary failure.
            [[fallthrough]];
        default:
            throw ExchangeError(Kind::Failed, what + ": " + detail);
    }
}

// The list runs pwd, command, pwd, command and so on, and NOBODY on the folder URL makes the
// request do the quotes alone.
CURLcode Connection::RunQuotes(const std::string& folder, const std::vector<std::string>& commands,
                                       std::size_t& failed) {
    Reset();
    // libcurl does not say which command failed; "pwd" answers locally, without a round
    // trip, so counting its answers tells.
    for (const std::string& command : commands) {
        quotes = curl_slist_append(quotes, "pwd");
        quotes = curl_slist_append(quotes, command.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, Url(folder).c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_QUOTE, quotes);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CountMarker);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    const CURLcode code = Run();
    // The last marker counted comes just before the failing command. With three commands and the
    // second failing, two markers are counted, so failed is 1. A failure before any command gives
    // 0.
    failed = markers == 0 ? 0 : markers - 1;
    return code;
}

}  // namespace

// The header's opaque Impl is a Connection, so the file's helpers work on it directly.
struct SftpExchange::Impl : Connection {
    using Connection::Connection;
};

// A request with no body on the home folder makes a bad address, host key or login fail here, at
// construction.
SftpExchange::SftpExchange(const ExchangeSettings& settings) : impl_(std::make_unique<Impl>(settings, false)) {
    // Connects, checks the host key and logs in; the home folder is all it looks at.
    curl_easy_setopt(impl_->curl, CURLOPT_URL, (impl_->address.url + "/~/").c_str());
    curl_easy_setopt(impl_->curl, CURLOPT_NOBODY, 1L);
    impl_->Perform("Could not connect to " + impl_->address.url);
}

SftpExchange::~SftpExchange() = default;

std::string SftpExchange::Where() const { return impl_->address.url; }

std::vector<RemoteFile> SftpExchange::List(const std::string& folder) {
    Connection& s = *impl_;
    s.Reset();
    curl_easy_setopt(s.curl, CURLOPT_URL, s.Url(folder).c_str());
    curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, &s);
    // A listing is allowed as long as 1 MiB would take, which is 128 seconds beyond the waits.
    curl_easy_setopt(s.curl, CURLOPT_TIMEOUT, s.RequestSeconds(1 << 20));
    s.Perform("Could not list " + s.Shown(folder));
    std::vector<RemoteFile> files;
    std::size_t pos = 0;
    // The last line needs no newline, since a missing newline counts as the end of the text. Lines
    // ParseLongName refuses are skipped.
    while (pos < s.received.size()) {
        std::size_t end = s.received.find('\n', pos);
        if (end == std::string::npos) end = s.received.size();
        RemoteFile file;
        if (ParseLongName(s.received.substr(pos, end - pos), file)) files.push_back(std::move(file));
        pos = end + 1;
    }
    return files;
}

std::optional<std::uint64_t> SftpExchange::SizeOf(const std::string& folder, const std::string& name) {
    Connection& s = *impl_;
    s.Reset();
    curl_easy_setopt(s.curl, CURLOPT_URL, s.Url(folder, name).c_str());
    curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
    const CURLcode code = s.Run();
    // A missing file is an answer, not an error.
    if (code == CURLE_REMOTE_FILE_NOT_FOUND) return std::nullopt;
    if (code != CURLE_OK) s.Throw(code, "Could not look at " + s.Shown(folder, name));
    curl_off_t size = -1;
    curl_easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    // libcurl gives -1 when the server reported no size.
    if (size < 0) throw ExchangeError(Kind::Failed, "The server gave no size for " + s.Shown(folder, name));
    return static_cast<std::uint64_t>(size);
}

namespace {

// `error` keeps the errno of a failed local read, so Put can report it instead of the abort it
// causes.
struct Upload {
    int fd = -1;
    int error = 0;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* upload = static_cast<Upload*>(data);
    for (;;) {
        const ssize_t n = ::read(upload->fd, buffer, size * count);
        // A return of 0 at end of file ends the upload. A read cut short by a signal is tried
        // again.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        upload->error = errno;
        return CURL_READFUNC_ABORT;
    }
}

}  // namespace

void SftpExchange::Put(const std::string& localPath, const std::string& folder, const std::string& name) {
    Connection& s = *impl_;
    Upload upload;
    upload.fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (upload.fd < 0)
        throw ExchangeError(Kind::Failed, "Could not read " + localPath + ": " + std::strerror(errno));
    // Closes the file on every way out of Put, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{upload.fd};
    struct stat st{};
    // The size comes from the open descriptor, so the size announced to the server is that of the
    // file being read.
    if (::fstat(upload.fd, &st) != 0)
        throw ExchangeError(Kind::Failed, "Could not read " + localPath + ": " + std::strerror(errno));
    s.Reset();
    curl_easy_setopt(s.curl, CURLOPT_URL, s.Url(folder, name).c_str());
    curl_easy_setopt(s.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(s.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    curl_easy_setopt(s.curl, CURLOPT_TIMEOUT, s.RequestSeconds(static_cast<std::uint64_t>(st.st_size)));
    curl_easy_setopt(s.curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(s.curl, CURLOPT_READDATA, &upload);
    const CURLcode code = s.Run();
    // A local read error is checked first, because libcurl then reports only the abort.
    if (upload.error)
        throw ExchangeError(Kind::Failed, "Could not read " + localPath + ": " + std::strerror(upload.error));
    if (code != CURLE_OK) s.Throw(code, "Could not put " + s.Shown(folder, name));
}

void SftpExchange::Rename(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& renames) {
    if (renames.empty()) return;
    Connection& s = *impl_;
    // The server's rename (SFTP version 3) refuses a target that is there, so the target
    // goes first; "*" lets that fail when there is none.
    std::vector<std::string> commands;
    for (const auto& [from, to] : renames) {
        // Quote commands take server paths, relative to the login's home, rather than URLs.
        commands.push_back("*rm " + Quoted(Connection::ServerPath(folder, to)));
        commands.push_back("rename " + Quoted(Connection::ServerPath(folder, from)) + " " +
                           Quoted(Connection::ServerPath(folder, to)));
    }
    std::size_t failed = 0;
    const CURLcode code = s.RunQuotes(folder, commands, failed);
    if (code != CURLE_OK) {
        // Each pair gave two commands, so failed / 2 finds its pair. For example, failed 3 is the
        // rename of pair 1.
        const auto& [from, to] = renames[std::min(failed / 2, renames.size() - 1)];
        s.Throw(code, "Could not rename " + s.Shown(folder, from) + " to " + to);
    }
}

namespace {

// `total` counts every byte libcurl delivered. `tooLarge` marks that the limit stopped the
// transfer.
struct Download {
    Connection* impl;
    const Sink* sink;
    std::uint64_t limit;
    std::uint64_t total = 0;
    bool tooLarge = false;
};

std::size_t WriteDownload(char* data, std::size_t size, std::size_t count, void* p) {
    auto* d = static_cast<Download*>(p);
    const std::size_t n = size * count;
    d->total += n;
    // Counted before the sink sees the chunk, so a chunk crossing the limit never reaches it. With
    // limit 100 and chunks of 60 and 60, the sink gets only 60.
    if (d->total > d->limit) {
        d->tooLarge = true;
        // Returning 0 makes libcurl end with a write error, which Get replaces with TooLarge.
        return 0;  // ends the transfer
    }
    try {
        (*d->sink)(std::string_view(data, n));
    } catch (...) {
        // Kept here because an exception must not cross libcurl's C code. Run rethrows it.
        d->impl->thrown = std::current_exception();
        return 0;
    }
    return n;
}

}  // namespace

std::uint64_t SftpExchange::Get(const std::string& folder, const std::string& name, std::uint64_t limit,
                                const Sink& sink) {
    Connection& s = *impl_;
    s.Reset();
    Download download{&s, &sink, limit};
    curl_easy_setopt(s.curl, CURLOPT_URL, s.Url(folder, name).c_str());
    curl_easy_setopt(s.curl, CURLOPT_WRITEFUNCTION, WriteDownload);
    // The limit is capped at 2^40 bytes for the timeout, which gives 134,217,728 extra seconds and
    // keeps the result within long.
    curl_easy_setopt(s.curl, CURLOPT_TIMEOUT, s.RequestSeconds(std::min<std::uint64_t>(limit, 1ull << 40)));
    curl_easy_setopt(s.curl, CURLOPT_WRITEDATA, &download);
    const CURLcode code = s.Run();
    // Checked before the code, so the write error caused by the limit is not what gets reported.
    if (download.tooLarge)
        throw ExchangeError(Kind::TooLarge,
                            s.Shown(folder, name) + " is larger than " + std::to_string(limit) + " bytes");
    if (code != CURLE_OK) s.Throw(code, "Could not get " + s.Shown(folder, name));
    // The number of bytes the sink was given.
    return download.total;
}

void SftpExchange::Remove(const std::string& folder, const std::vector<std::string>& names) {
    Connection& s = *impl_;
    std::size_t from = 0;
    // Quote commands stop at the first that fails, so the names before it are already gone and the
    // loop sends only the rest.
    while (from < names.size()) {
        std::vector<std::string> commands;
        for (std::size_t i = from; i < names.size(); ++i)
            commands.push_back("rm " + Quoted(Connection::ServerPath(folder, names[i])));
        std::size_t failed = 0;
        const CURLcode code = s.RunQuotes(folder, commands, failed);
        if (code == CURLE_OK) return;
        // For example, with names a, b and c and b missing, failed is 1 and the name is b. from
        // then becomes 2, and the next request removes only c.
        const std::string& name = names[from + std::min(failed, commands.size() - 1)];
        // A file already gone is what removing it wanted; the rest go on from the next.
        if (code != CURLE_QUOTE_ERROR || std::string(s.error).find("No such file") == std::string::npos)
            s.Throw(code, "Could not remove " + s.Shown(folder, name));
        from += failed + 1;
    }
}

HostKey FetchHostKey(const ExchangeSettings& settings) {
    // Built fetch-only, so OnHostKey records the key and refuses it, ending the request before any
    // login.
    Connection s(settings, true);
    curl_easy_setopt(s.curl, CURLOPT_URL, (s.address.url + "/").c_str());
    curl_easy_setopt(s.curl, CURLOPT_NOBODY, 1L);
    const CURLcode code = s.Run();
    if (!s.seen.called || s.seen.blob.empty()) {
        // A server reached but showing no key is reported as such. Any other code is a real
        // failure to connect.
        if (code == CURLE_OK || code == CURLE_PEER_FAILED_VERIFICATION)
            throw ExchangeError(Kind::Failed, s.address.url + " showed no host key");
        s.Throw(code, "Could not ask " + s.address.url + " for its host key");
    }
    // A known-hosts line of pattern, type and padded base64, with the fingerprint the user
    // compares.
    return {s.address.pattern + " " + KeyType(s.seen.blob) + " " + Base64(s.seen.blob, true),
            Fingerprint(s.seen.blob)};
}

namespace {

// Whether a known-hosts pattern names the host: as written, or hashed ("|1|salt|hash").
bool Names(const std::string& entry, const std::string& pattern) {
    if (entry == pattern) return true;
    if (entry.rfind("|1|", 0) != 0) return false;
    const auto bar = entry.find('|', 3);
    if (bar == std::string::npos) return false;
    const std::string salt = Unbase64(entry.substr(3, bar - 3));
    const std::string hash = Unbase64(entry.substr(bar + 1));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()), reinterpret_cast<const unsigned char*>(pattern.data()),
         pattern.size(), mac, &size);
    return std::string(reinterpret_cast<char*>(mac), size) == hash;
}

}  // namespace

void TrustHostKey(const ExchangeSettings& settings, const HostKey& key) {
    if (settings.knownHosts.empty()) throw ExchangeError(Kind::Failed, "No known-hosts file is set");
    const Address address = ParseAddress(settings.address);
    const auto space = key.line.find(' ');
    // The line must start with this address's pattern and be a single line, so it cannot add an
    // entry for another host or a second line.
    if (space == std::string::npos || key.line.substr(0, space) != address.pattern || key.line.find('\n') != std::string::npos)
        throw ExchangeError(Kind::Failed, "The host key is not one of " + address.pattern);
    std::string text;
    struct stat st{};
    // Without a file, the text starts empty and the new file is made the owner's alone once
    // written.
    const bool exists = ::stat(settings.knownHosts.c_str(), &st) == 0;
    try {
        if (exists) ReadFileInPieces(settings.knownHosts, [&](std::string_view piece) { text.append(piece); });
        // Every other line stays; the host's own patterns go, and a line left naming no
        // host goes with them.
        std::string out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            const auto field = line.find_first_of(" \t");
            // Comments, marker lines and lines without a key field are kept as they are. Empty
            // lines are dropped.
            if (line.empty() || line[0] == '#' || line[0] == '@' || field == std::string::npos) {
                if (!line.empty()) out += line + "\n";
                continue;
            }
            std::string kept;
            std::size_t p = 0;
            const std::string hosts = line.substr(0, field);
            while (p <= hosts.size()) {
                std::size_t comma = hosts.find(',', p);
                if (comma == std::string::npos) comma = hosts.size();
                const std::string entry = hosts.substr(p, comma - p);
                // For example, with the pattern "[h]:2222", the line "h1,[h]:2222 ssh-ed25519 K"
                // becomes "h1 ssh-ed25519 K".
                if (!entry.empty() && !Names(entry, address.pattern)) kept += (kept.empty() ? "" : ",") + entry;
                p = comma + 1;
            }
            // line.substr(field) keeps the separator and everything after it unchanged.
            if (!kept.empty()) out += kept + line.substr(field) + "\n";
        }
        // The new key is added last, so it stands as the only entry for this pattern.
        out += key.line + "\n";
        WriteFileAtomically(settings.knownHosts, out, exists ? Replacing::KeepingTarget : Replacing::File);
        if (!exists && ::chmod(settings.knownHosts.c_str(), 0600) != 0)
            throw ExchangeError(Kind::Failed, "Could not make " + settings.knownHosts + " the owner's alone: " +
                                                  std::strerror(errno));
    } catch (const FileError& e) {
        // Read and write failures leave as an ExchangeError, like every other failure of this
        // file.
        throw ExchangeError(Kind::Failed, "Could not write " + settings.knownHosts + ": " + e.Description());
    }
}

}  // namespace doz::transfer
