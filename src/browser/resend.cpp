#include "browser/resend.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "menu/login.h"
#include "core/atomic_file.h"
#include "core/failure.h"
#include "core/path_style.h"
#include "core/picture.h"
#include "core/text.h"
#include "db/connection.h"
#include "mailbox/publication.h"
#include "qml_out/envelope.h"
#include "send/zip_package.h"
#include "xml/load_qml.h"
#include "xml/qml_text.h"

namespace doz::browser {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSource = "orbEcom.frmEcomView.cmdResend_Click";
constexpr auto npos = std::string::npos;

[[noreturn]] void InvalidCall() { throw Failure(failure::kInvalidProcedureCall, "Invalid procedure call or argument"); }

// The document-type declaration exactly as the file has it: the DOM keeps no text of it.
std::string DocTypeDeclaration(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = bytes.find("<!DOCTYPE");
    if (start == npos) ThrowFileError(ENOENT, file);
    char quote = 0;
    int subset = 0;
    for (auto i = start; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++subset;
        } else if (c == ']') {
            --subset;
        } else if (c == '>' && subset == 0) {
            return bytes.substr(start, i - start + 1);
        }
    }
    ThrowFileError(ENOENT, file);
}

// Markup as our outgoing files carry it: CR LF line ends and every character outside
// ASCII as a reference (the DOM gives LF and UTF-8).
std::string AsOutgoing(std::string_view markup) {
    std::string out;
    out.reserve(markup.size() + markup.size() / 32);
    for (std::size_t i = 0; i < markup.size();) {
        if (static_cast<unsigned char>(markup[i]) >= 0x80) {
            std::size_t end = i;
            while (end < markup.size() && static_cast<unsigned char>(markup[end]) >= 0x80) ++end;
            out += xml::XMLEscape(markup.substr(i, end - i));
            i = end;
            continue;
        }
        if (markup[i] == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += markup[i++];
    }
    return out;
}

// Where the parts of the message that go out again begin and end.
struct Cuts {
    std::size_t versionEnd, header, totalsEnd;
};

Cuts CutsOf(const std::string& markup) {
    const auto version = markup.find("</Version>");
    const auto header = markup.find("<Header>");
    const auto totals = header == npos ? npos : markup.find("</Totals>", header);
    if (version == npos || totals == npos) InvalidCall();
    return {version + std::string_view("</Version>").size(), header, totals + std::string_view("</Totals>").size()};
}

}  // namespace

ResendResult Resend(Session& s, const std::string& folder, const std::string& fileName, const std::string& typeText) {
    ResendResult result;
    bool failed = false;
    auto tell = [&](const std::string& text) { s.ui.Tell(text); };

    const bool ran = s.Trap(kSource, [&] {
        if (Trim(typeText) != "Quotation") return tell("You can resend Quotations only");
        if (!menu::Login(s)) return;

        const std::string path = folder + fileName;
        const xml::LoadResult loaded =
            xml::LoadQml(path, s.call.EcomHome + "DTD" + Separator(s.module.Host().style), s.module.Dtds());
        if (!loaded.Ok()) {
            s.ui.ShowMessage({xml::FailureMessage(*loaded.failure), ui::Buttons::OK, ui::Icon::None, "", 1});
            return;
        }
        const xml::Document& doc = loaded.document;
        // The file may have changed since it was listed as a quotation.
        if (doc.Root().BaseName() != "QML_Quote") return tell("You can resend Quotations only");

        const std::string quoteNo = doc.GetNodeText("QuoteNo");
        const std::string repairer(Trim(doc.GetNodeText("RepairerID")));
        const std::string sentNo = doc.GetNodeText("MessageNo");
        if (quoteNo.empty()) return tell("Quote Number is invalid");
        if (repairer.empty()) return tell("Repairer ID is invalid");
        if (sentNo.empty()) return tell("Message Number is invalid");
        // Both become file names: nothing in them may lead out of the mailbox folder.
        if (!qml_out::FileNamePartsSafe(s, {&repairer, &quoteNo})) return;

        std::string markup = doc.Root().Markup();
        const auto stamp = markup.find("<TimeStamp>");
        if (stamp == npos) return tell("Timestamp missing");
        if (markup.find("</Version>") == npos) return tell("Version No. missing");
        if (markup.find("<Header>") == npos) return tell("Header tag missing");
        CutsOf(markup);  // no totals after the header cannot be cut: fails before the question

        db::DbAccess& db = s.module.Db();
        std::optional<db::Recordset> job = s.DBGetRS("select * from quote1 where qtnno = ?", {quoteNo});
        if (!job) return void(failed = true);
        if (job->RecordCount() == 0) return tell("This quote does not exist");
        job->MoveFirst();
        // Only what the job recorded as sent goes out again.
        if (qml_out::Val(sentNo) > qml_out::Val(job->Get("msgno").AsText()))
            return tell("This message was never recorded as sent on quote " + quoteNo +
                        ", so it cannot be sent again.");
        if (!s.ui.AskYesNo("Ok to resend this message ? ", "Resend Message", ui::Icon::None)) return;

        std::optional<db::Recordset> detail =
            s.DBGetRS("select * from quote3 where qtnno = ? and subquote = '0'", {quoteNo});
        if (!detail) return void(failed = true);
        job->MoveFirst();
        WriterState& w = s.writer;
        w.MessageNo = FormatNumber(qml_out::Val(job->Get("msgno").AsText()) + 1, "000");

        // The new stamp replaces the old one whole, whatever its length.
        const DateTime now = s.module.Host().clock();
        const auto stampEnd = markup.find("</TimeStamp>", stamp);
        if (stampEnd == npos) InvalidCall();
        markup.replace(stamp, stampEnd - stamp, "<TimeStamp>" + qml_out::GetTimeStamp(now));

        const std::string sentFolder = qml_out::MailboxFolder(s, "sent");
        qml_out::NameMessageFiles(s, repairer, quoteNo);
        w.ImageFiles.clear();
        w.ImageCount = 0;
        const std::string finalName = quoteNo + "_" + w.MessageNo + ".xml";

        const Cuts cuts = CutsOf(markup);
        const std::string text =
            DocTypeDeclaration(path) + "\r\n" + AsOutgoing(std::string_view(markup).substr(0, cuts.versionEnd)) +
            "\r\n<MessageNo>" + std::to_string(static_cast<long long>(qml_out::Val(w.MessageNo))) +
            "</MessageNo>\r\n" +
            AsOutgoing(std::string_view(markup).substr(cuts.header, cuts.totalsEnd - cuts.header)) +
            "\r\n</QML_Quote>\r\n";
        if (!qml_out::BeginPublication(s, sentFolder + finalName, quoteNo, job->Get("msgno").AsText())) return;
        // Taken back when this ends unpublished, whatever the way out.
        const std::shared_ptr<mailbox::Publication> publication = w.publication;
        struct Release {
            WriterState& w;
            ~Release() { w.publication.reset(); }
        } release{w};
        try {
            AtomicFile file;
            file.OpenAt(w.XMLWorkingPath);
            file.Write(text);
            file.Finish();
        } catch (const Failure& f) {
            tell(f.Description());
            failed = true;
            return;
        }
        if (!send::CreateZipFile(s)) return void(failed = true);

        // The job records the new number and the package waits in the outbox under the
        // message's new name, or none of these: the commit decides.
        const std::string remarks = detail->RecordCount() > 0 ? (detail->MoveFirst(), (*detail)["remarks"].AsText()) : "";
        const std::string remark = std::string(Trim(remarks)) + "  (" + FormatDate(now, "dd/MM/yy") + " Msg " +
                                   FormatNumber(qml_out::Val(sentNo), "000") + " Resent as Msg " + w.MessageNo + ")";
        try {
            const std::shared_ptr<db::Connection> connection = db.RequireConnection();
            db::Transaction transaction(*connection);
            const mailbox::JobSnapshot before = mailbox::ReadJob(*connection, quoteNo);
            // Optimistic: another workstation's message in between makes this a conflict.
            const Value read = job->Get("msgno");
            if ((read.IsNull() ? connection->Execute("UPDATE QUOTE1 SET MSGNO = ? WHERE QTNNO = ? AND MSGNO IS NULL",
                                                     {w.MessageNo, quoteNo})
                               : connection->Execute("UPDATE QUOTE1 SET MSGNO = ? WHERE QTNNO = ? AND MSGNO = ?",
                                                     {w.MessageNo, quoteNo, read})) == 0)
                throw Failure(failure::kRowConflict, "The job was changed from another workstation meanwhile.");
            if (detail->RecordCount() > 0) {
                detail->MoveFirst();
                detail->Set("remarks", remark);
                detail->Update();
                detail->UpdateBatch();
            }
            publication->Prepare(mailbox::Witness::Between(before, mailbox::ReadJob(*connection, quoteNo)));
            publication->Commit(transaction, *connection);
        } catch (...) {
            failed = !qml_out::RefuseOrLog(s, std::current_exception(), publication->Committed(), quoteNo,
                                           std::string(kSource), tell);
            return;
        }
        s.ui.Tell(send::kZipMade);
        result = {ResendOutcome::Resent, finalName};
    });
    if (!ran || failed) result.outcome = ResendOutcome::Failed;
    return result;
}

}  // namespace doz::browser
