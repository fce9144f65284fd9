// A received message may point anywhere; loading it must never open what it points at.
// The watchers below see every file opened in the folders outside the DTD folder and
// every connection to an address the messages name.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "core/text.h"
#include "qml_home.h"

namespace doz::xml::test {
namespace {

// The names of the files opened in a folder (not in its subfolders) since it was watched.
class OpenWatch {
public:
    // The descriptor is non-blocking, so OpenedFiles returns when the queue is empty instead of
    // waiting. IN_ACCESS also reports a read from a file that was opened earlier. Failure throws,
    // so a test cannot pass without a working watch.
    explicit OpenWatch(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS) < 0) {
            throw std::runtime_error("cannot watch " + folder.string());
        }
    }
    ~OpenWatch() { close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Drains every queued event: each event is a fixed header followed by len bytes of name.
    // Events with no name, such as those about the watched folder itself, and those about
    // subfolders are skipped. A file opened and then read is listed once per event. The read
    // consumes the events, so a second call reports only newer ones.
    std::vector<std::string> OpenedFiles() const {
        std::vector<std::string> names;
        // Aligned so that the cast to inotify_event below reads a properly aligned header.
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if ((event->mask & IN_ISDIR) == 0 && event->len > 0) names.emplace_back(event->name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int fd_;
};

// A local address that counts as contacted as soon as anyone connects to it.
class Listener {
public:
    Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        // The zeroed address leaves the port at 0, so bind lets the kernel choose a free port, and
        // getsockname reads it back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) < 0 || listen(fd_, 8) < 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) < 0) {
            throw std::runtime_error("cannot listen on the loopback address");
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool WasContacted() const {
        // The socket is non-blocking, so accept returns -1 at once when no connection waits in the
        // backlog. A connection counts even though nobody answered it. Each call takes one
        // connection.
        const int client = accept(fd_, nullptr, nullptr);
        if (client >= 0) close(client);
        return client >= 0;
    }

private:
    int fd_;
    int port_ = 0;
};

// OUTSIDE is replaced first, then WEB, in the whole text.
std::string Placeholders(std::string text, const std::string& outside, const std::string& web) {
    text = ReplaceAll(text, "OUTSIDE", outside);
    return ReplaceAll(text, "WEB", web);
}

// Ten levels, each naming the one below ten times, so &lol9; would expand to 10^9 copies of "lol",
// about three billion bytes.
const std::string kBillionLaughs = R"(<!DOCTYPE QML_Test SYSTEM "../DTD/QML_Test_1.0.dtd" [
 <!ENTITY lol "lol">
 <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
 <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
 <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
 <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
 <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
 <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>)";

// Each message is valid but for what it points at. OUTSIDE is a folder beside the home
// holding a DTD that would accept the message and a secret; WEB is a local address.
TEST(HostileMessages, AreRefusedWithoutOpeningWhatTheyNameOutsideTheDtdFolder) {
    const struct {
        const char* what;
        std::string text;
        const char* failureText;
    } cases[] = {
        {"document type naming /etc/passwd", SmallMessage(R"(<!DOCTYPE QML_Test SYSTEM "/etc/passwd">)"),
         "XML file has errors"},
        {"document type naming an http: address", SmallMessage(R"(<!DOCTYPE QML_Test SYSTEM "WEB/QML_Test_1.0.dtd">)"),
         "XML file has errors"},
        {"document type naming a file: URL", SmallMessage(R"(<!DOCTYPE QML_Test SYSTEM "file://OUTSIDE/open.dtd">)"),
         "XML file has errors"},
        {"document type naming an absolute path", SmallMessage(R"(<!DOCTYPE QML_Test SYSTEM "OUTSIDE/open.dtd">)"),
         "XML file has errors"},
        {"document type naming a DTD beside the DTD folder",
         SmallMessage(R"(<!DOCTYPE QML_Test SYSTEM "../secret.dtd">)"), "DTD FILE does not exist"},
        {"external entity naming a file",
         SmallMessage(R"(<!DOCTYPE QML_Test SYSTEM "../DTD/QML_Test_1.0.dtd" [
                          <!ENTITY secret SYSTEM "file://OUTSIDE/secret.txt">]>)",
                      "&secret;"),
         "XML file has errors"},
        {"external entity naming an http: address",
         SmallMessage(R"(<!DOCTYPE QML_Test SYSTEM "../DTD/QML_Test_1.0.dtd" [<!ENTITY secret SYSTEM "WEB/secret">]>)",
                      "&secret;"),
         "XML file has errors"},
        {"external parameter entity",
         SmallMessage(R"(<!DOCTYPE QML_Test SYSTEM "../DTD/QML_Test_1.0.dtd" [
                          <!ENTITY % more SYSTEM "WEB/more.dtd"> %more;]>)"),
         "XML file has errors"},
        {"entity-expansion bomb", SmallMessage(kBillionLaughs, "&lol9;"), "XML file has errors"},
    };
    // Declares every element of the small message as ANY, so a message checked against this DTD
    // would validate.
    const std::string openDtd = "<!ELEMENT QML_Test ANY><!ELEMENT Version ANY><!ELEMENT TimeStamp ANY>"
                                "<!ELEMENT MessageNo ANY><!ELEMENT Header ANY><!ELEMENT QuoteNo ANY>";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QmlHome home;
        const auto outside = home.Root() / "outside";
        doz::test::WriteFile(outside / "open.dtd", openDtd);
        doz::test::WriteFile(outside / "secret.txt", "10052");
        // Put directly in the home folder for the "../secret.dtd" case, which must be reported as
        // missing though the file exists.
        doz::test::WriteFile(home.HomePath() / "secret.dtd", openDtd);
        const Listener web;
        // The watches begin after the files are written, so writing them does not count as an
        // open.
        const OpenWatch outsideWatch(outside);
        // Only files directly in the home folder are reported, such as secret.dtd.
        const OpenWatch homeWatch(home.HomePath());

        testing::internal::CaptureStderr();
        const LoadResult result = home.Load(Placeholders(c.text, outside.string(), web.Address()));
        // libxml2 must print nothing to stderr; every error must reach the caller through the
        // result.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        ASSERT_FALSE(result.Ok());
        EXPECT_EQ(result.failure->text, c.failureText) << result.failure->reason;
        // The load runs in this thread, so any opens it made are already queued when OpenedFiles
        // reads.
        EXPECT_EQ(outsideWatch.OpenedFiles(), std::vector<std::string>());
        EXPECT_EQ(homeWatch.OpenedFiles(), std::vector<std::string>());
        // A connection attempt would wait in the listener's backlog, so it is seen even after the
        // load has finished.
        EXPECT_FALSE(web.WasContacted());
    }
}

// A path that leads out of the DTD folder still names our DTD of that name, which is the
// one the message is checked against.
TEST(HostileMessages, ADtdNamedThroughAnotherFolderIsOurs) {
    QmlHome home;
    const auto outside = home.Root() / "outside";
    // This DTD declares Stranger, so if it were used, the Stranger message below would validate.
    doz::test::WriteFile(outside / "QML_Test_1.0.dtd", "<!ELEMENT QML_Test ANY><!ELEMENT Stranger ANY>");
    const OpenWatch outsideWatch(outside);

    const std::string docType = R"(<!DOCTYPE QML_Test SYSTEM "../../outside/QML_Test_1.0.dtd">)";
    // Refused as having errors, which shows our DTD, which lacks Stranger, was the one checked
    // against.
    const LoadResult stranger = home.Load(docType + "<QML_Test><Stranger/></QML_Test>");
    ASSERT_FALSE(stranger.Ok());
    EXPECT_EQ(stranger.failure->text, "XML file has errors");
    EXPECT_TRUE(home.Load(SmallMessage(docType)).Ok());
    EXPECT_EQ(outsideWatch.OpenedFiles(), std::vector<std::string>());
}

// The refusal holds only while a message is read: other code keeps libxml2's loader.
TEST(HostileMessages, OtherParsingInTheProcessStillLoadsFiles) {
    QmlHome home;
    // The refusing load runs first, so the plain read below follows it in the same process.
    ASSERT_FALSE(home.Load(SmallMessage(kBillionLaughs, "&lol9;")).Ok());
    const auto file = home.Root() / "plain.xml";
    doz::test::WriteFile(file, "<a/>");
    // xmlReadFile uses libxml2's loader for the whole process, so a non-null document shows that
    // the load above left that loader able to open files.
    xmlDocPtr doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr);
    xmlFreeDoc(doc);
}

}  // namespace
}  // namespace doz::xml::test
