// Writes hand-made received messages of every incoming type, aimed at the demo
// installation's jobs, into a folder; tests/fuzz/make_corpus files them in the corpus.
// Usage: fuzz_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "core/embedded_data.h"
#include "core/path_style.h"
#include "insurer/answer.h"
#include "insurer/messages.h"
#include "support/temp_dir.h"
#include "xml/load_qml.h"

using namespace doz;

namespace {

// Demo jobs by their last message number: 10052 is at 001, 10053 at 002.
struct Job {
    // Replaces 12345 in retargeted answers and forms part of every seed's file name.
    const char* quoteNo;
    // The job's claim number, written where answers carry CMI-2026-448812.
    const char* claim;
    // The message number written into every seed for this job, one past the job's last message.
    const char* next;
};
// Each seed loop below writes one file per entry here, so every message appears once for each demo
// job.
constexpr Job kJobs[] = {{"10052", "CMI-2025-441907", "2"}, {"10053", "CMI-2025-440133", "3"}};

// An insurer's answer to one of our messages made for job 12345, moved to a demo job.
std::string Retarget(std::string text, const Job& job) {
    // Every occurrence of the five digits is replaced, wherever it stands in the text.
    text = std::regex_replace(text, std::regex("12345"), job.quoteNo);
    text = std::regex_replace(text, std::regex("CMI-2026-448812"), job.claim);
    // Whatever digits a MessageNo holds, they become job.next: for job 10053,
    // <MessageNo>7</MessageNo> becomes <MessageNo>3</MessageNo>.
    return std::regex_replace(text, std::regex("<MessageNo>[0-9]*</MessageNo>"),
                              std::string("<MessageNo>") + job.next + "</MessageNo>");
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument is required; anything else exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    // The trailing slash lets put join the folder and a file name directly.
    const std::string out = std::string(argv[1]) + "/";
    std::filesystem::create_directories(out);
    auto put = [&](const std::string& name, const std::string& text) { test::WriteFile(out + name, text); };

    // Each status type with the XML put inside its message; the QML_Error body holds a line break
    // as character references within one Description, followed by a second Description.
    const struct {
        const char* type;
        const char* body;
    } statuses[] = {
        {"QML_AuthorityWithdrawn", "<Reason>Claim withdrawn by the insured</Reason>"},
        {"QML_JobCancelled", "<Reason>Vehicle stolen</Reason><RegistrationNo>CYP44M</RegistrationNo>"},
        {"QML_Error",
         "<RelatesToMessageNo>12</RelatesToMessageNo><Severity Value=\"Fatal\"/>"
         "<Description>Line one&#13;&#10;Line two</Description><Description>Second</Description>"},
        {"QML_PaymentAuthorised", "<PaymentDate>20261211</PaymentDate><PaymentAmount>2468.10</PaymentAmount>"},
        {"QML_PaymentDeclined", "<ExpectedPaymentDetails><Reason>Over quote</Reason></ExpectedPaymentDetails>"},
        {"QML_TotalLoss", ""},
    };
    // Six statuses for two jobs give twelve files named type_quoteNo.xml, for example
    // QML_TotalLoss_10052.xml.
    for (const Job& job : kJobs)
        for (const auto& st : statuses)
            put(std::string(st.type) + "_" + job.quoteNo + ".xml",
                insurer::InsurerMessage(st.type, job.quoteNo, job.next, st.body, "R77", job.claim));
    // Without a job number: found by the claim.
    put("QML_JobCancelled_claim.xml",
        insurer::InsurerMessage("QML_JobCancelled", "", "2", "<Reason>Duplicate</Reason>", "R77", kJobs[0].claim));
    // An error with no job number and a claim neither demo job has, so nothing can match it.
    put("QML_Error_nojob.xml", insurer::InsurerMessage("QML_Error", "", "5", "<Description>Bad</Description>", "R77",
                                                       "CMI-0000"));

    put("QML_RequestForQuote_1.xml", insurer::RequestForQuote());
    // Fields carrying spaces, an apostrophe, an ampersand and angle brackets, which XML text must
    // escape.
    insurer::RequestFields r;
    r.rego = "XYZ 987";
    r.name = "Ms Jane O'Neil & Co";
    r.requestType = "<NonAssessed/>";
    r.incident = "Hail damage <roof> & bonnet";
    put("QML_RequestForQuote_2.xml", insurer::RequestForQuote(r));

    // The insurer peer's answers to our golden messages: authorisations of a quote, as
    // quoted and adjusted, and payments of an invoice.
    test::TempDir dir;
    // LoadQml reads DTDs from a folder, so the embedded DTDs are written into a temporary one
    // first.
    const std::string dtds = dir.Folder() + "DTD/";
    for (std::string_view dtd : data::List("data/dtd/"))
        test::WriteFile(dtds + FileName(dtd), std::string(*data::Find(dtd)));
    // Shared by every golden message loaded below.
    xml::DtdCache cache;
    std::string authorisation;
    for (const auto& entry : std::filesystem::directory_iterator(DOZ_SOURCE_DIR "/tests/golden")) {
        const xml::LoadResult sent = xml::LoadQml(entry.path().string(), dtds, cache);
        // A golden file that does not load is skipped without notice.
        if (!sent.Ok()) continue;
        // Each sent message is answered once under each policy, giving separately named seeds.
        for (insurer::Policy policy : {insurer::Policy::AsQuoted, insurer::Policy::Adjusted}) {
            insurer::AnswerContext c;
            c.policy = policy;
            c.timeStamp = insurer::kFixedTimeStamp;
            c.today = "20261210";
            // Every answer gets this claim number, which Retarget then swaps for each job's own.
            c.claimOf = [](const std::string&, const std::string&) { return std::string("CMI-2026-448812"); };
            // A Refusal skips only this message under this policy; the loop goes on.
            try {
                const insurer::Reply reply = insurer::AnswerMessage(sent.document, c);
                for (const insurer::Answer& a : reply.answers)
                    for (const Job& job : kJobs) {
                        // The first answer text with a PartQuantity, retargeted to the first demo
                        // job, is kept as the base of the hostile variants.
                        if (authorisation.empty() && a.text.find("<PartQuantity>") != std::string::npos)
                            authorisation = Retarget(a.text, job);
                        // Named goldenStem_quoteNo_policyNumber_answerFileName.
                        put(entry.path().stem().string() + "_" + job.quoteNo + "_" + std::to_string(static_cast<int>(policy)) + "_" +
                                a.fileName,
                            Retarget(a.text, job));
                    }
            } catch (const Refusal&) {
            }
        }
    }
    // Hostile variants of an authorisation: numbers no place can take, and shapes
    // that used to cost time with the square of their size.
    auto with = [&](const std::string& element, const std::string& value) {
        // A copy of the authorisation with the text between the first opening tag of the element
        // and its closing tag replaced by value; when the opening tag is absent the copy comes
        // back unchanged.
        std::string text = authorisation;
        const std::string open = "<" + element + ">";
        const std::size_t start = text.find(open);
        if (start == std::string::npos) return text;
        const std::size_t from = start + open.size();
        return text.replace(from, text.find("</" + element + ">", from) - from, value);
    };
    // When no answer had a PartQuantity, no hostile seed is written.
    if (!authorisation.empty()) {
        put("hostile_partqty.xml", with("PartQuantity", "1e19"));
        put("hostile_messageno.xml", with("MessageNo", "NaN"));
        put("hostile_hours.xml", with("Hours", "12abc"));
        put("hostile_total.xml", with("GrandTotalExGST", std::string(40, '9')));
        // Seventy empty attributes, a0 to a69, on the Version element; the replace below takes
        // exactly the eight characters of "<Version".
        std::string attributes = "<Version";
        for (int i = 0; i < 70; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
        std::string crowded = authorisation;
        crowded.replace(crowded.find("<Version"), 8, attributes);
        put("hostile_attributes.xml", crowded);
        std::string strangers = authorisation;
        std::string many;
        // Two thousand empty elements put just before </Version>.
        for (int i = 0; i < 2000; ++i) many += "<Stranger/>";
        strangers.insert(strangers.find("</Version>"), many);
        put("hostile_undeclared.xml", strangers);
        std::string subset = authorisation;
        // Put in before the first '>' of the text, shaped as an internal subset holding a comment
        // and a processing instruction.
        subset.insert(subset.find('>'), " [<!-- a comment --><?pi x?>]");
        put("hostile_subset.xml", subset);
    }
    return 0;
}
