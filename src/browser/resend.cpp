#include "browser/resend.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "menu/login.h"
#include "core/file_system.h"
#include "core/failure.h"
#include "core/picture.h"
#include "core/text.h"
#include "db/connection.h"
#include "mailbox/change.h"
#include "mailbox/publication.h"
#include "qml_out/job_values.h"
#include "qml_out/message_files.h"
#include "qml_out/envelope.h"
#include "send/zip_package.h"
#include "xml/load_qml.h"
#include "xml/qml_text.h"

namespace doz::browser {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSource = "orbEcom.frmEcomView.cmdResend_Click";
constexpr auto npos = std::string::npos;
constexpr const char* kQuotationsOnly = "You can resend Quotations only";

[[noreturn]] void InvalidCall() { throw failure::InvalidProcedureCall(); }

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

// A quotation of the sent folder, read and checked for going out again.
struct SentQuote {
    std::string path;
    std::string markup;  // the root element's, as the DOM gives it
    std::string quoteNo, repairer, sentNo;
};

// Resends one quotation, step by step; each step tells the user why it stops, or
// marks the resend failed when the failure was already reported.
class Resender {
public:
    explicit Resender(Session& s) : s_(s), w_(s.writer), db_(s.module.Db()) {}
    // What it staged and did not publish is taken back, whatever the way out.
    ~Resender() {
        if (publication_) w_.publication.reset();
    }
    Resender(const Resender&) = delete;
    Resender& operator=(const Resender&) = delete;

    void Run(const std::string& folder, const std::string& fileName, const std::string& typeText) {
        if (Trim(typeText) != "Quotation") return Tell(kQuotationsOnly);
        if (!menu::Login(s_)) return;
        const std::optional<SentQuote> sent = ReadSentQuote(folder + fileName);
        if (!sent || !ReadJob(*sent)) return;
        if (!s_.ui.AskYesNo("Ok to resend this message ? ", "Resend Message", ui::Icon::None)) return;
        if (!ReadDetail(sent->quoteNo)) return;
        const std::string text = Renumbered(*sent);
        if (!StagePackage(*sent, text)) return;
        if (!RecordResend(*sent)) return;
        s_.ui.Tell(send::kZipMade);
        result_ = {ResendOutcome::Resent, finalName_};
    }

    const ResendResult& Result() const { return result_; }
    bool Failed() const { return failed_; }

private:
    void Tell(const std::string& text) { s_.ui.Tell(text); }

    // Everything that can be checked of the file before the job is read.
    std::optional<SentQuote> ReadSentQuote(const std::string& path) {
        const xml::LoadResult loaded =
            s_.LoadQmlFile(path);
        if (!loaded.Ok()) {
            s_.ui.ShowMessage({xml::FailureMessage(*loaded.failure), ui::Buttons::OK, ui::Icon::None, "", 1});
            return std::nullopt;
        }
        const xml::Document& doc = loaded.document;
        auto refuse = [&](const std::string& text) {
            Tell(text);
            return std::nullopt;
        };
        // The file may have changed since it was listed as a quotation.
        if (doc.Root().BaseName() != "QML_Quote") return refuse(kQuotationsOnly);

        SentQuote sent{path, "", doc.GetNodeText("QuoteNo"), std::string(Trim(doc.GetNodeText("RepairerID"))),
                       doc.GetNodeText("MessageNo")};
        if (sent.quoteNo.empty()) return refuse("Quote Number is invalid");
        if (sent.repairer.empty()) return refuse("Repairer ID is invalid");
        if (sent.sentNo.empty()) return refuse("Message Number is invalid");
        // Both become file names: nothing in them may lead out of the mailbox folder.
        if (!qml_out::FileNamePartsSafe(s_, {&sent.repairer, &sent.quoteNo})) return std::nullopt;

        sent.markup = doc.Root().Markup();
        if (sent.markup.find("<TimeStamp>") == npos) return refuse("Timestamp missing");
        if (sent.markup.find("</Version>") == npos) return refuse("Version No. missing");
        if (sent.markup.find("<Header>") == npos) return refuse("Header tag missing");
        CutsOf(sent.markup);  // no totals after the header cannot be cut: fails before the question
        return sent;
    }

    // The job, and whether it recorded the message as sent.
    bool ReadJob(const SentQuote& sent) {
        job_ = s_.DBGetRS("select * from quote1 where qtnno = ?", {sent.quoteNo});
        if (!job_) return Fail();
        if (job_->RecordCount() == 0) return Refuse("This quote does not exist");
        job_->MoveFirst();
        // Only what the job recorded as sent goes out again.
        if (qml_out::Val(sent.sentNo) > qml_out::Val(job_->Get("msgno").AsText()))
            return Refuse("This message was never recorded as sent on quote " + sent.quoteNo +
                          ", so it cannot be sent again.");
        return true;
    }

    bool ReadDetail(const std::string& quoteNo) {
        detail_ = s_.DBGetRS("select * from quote3 where qtnno = ? and subquote = '0'", {quoteNo});
        return detail_ ? true : Fail();
    }

    // The message's text under the job's next number and a new time stamp.
    std::string Renumbered(const SentQuote& sent) {
        job_->MoveFirst();
        w_.MessageNo = FormatNumber(qml_out::Val(job_->Get("msgno").AsText()) + 1, "000");

        // The new stamp replaces the old one whole, whatever its length.
        now_ = s_.module.Host().clock();
        std::string markup = sent.markup;
        const auto stamp = markup.find("<TimeStamp>");
        const auto stampEnd = markup.find("</TimeStamp>", stamp);
        if (stampEnd == npos) InvalidCall();
        markup.replace(stamp, stampEnd - stamp, "<TimeStamp>" + qml_out::GetTimeStamp(now_));

        sentFolder_ = qml_out::MailboxFolder(s_, "sent");
        qml_out::NameMessageFiles(s_, sent.repairer, sent.quoteNo);
        w_.ImageFiles.clear();
        w_.ImageCount = 0;
        finalName_ = sent.quoteNo + "_" + w_.MessageNo + ".xml";

        const Cuts cuts = CutsOf(markup);
        return DocTypeDeclaration(sent.path) + "\r\n" +
               AsOutgoing(std::string_view(markup).substr(0, cuts.versionEnd)) + "\r\n<MessageNo>" +
               std::to_string(static_cast<long long>(qml_out::Val(w_.MessageNo))) + "</MessageNo>\r\n" +
               AsOutgoing(std::string_view(markup).substr(cuts.header, cuts.totalsEnd - cuts.header)) +
               "\r\n</QML_Quote>\r\n";
    }

    // The message and its package written whole under hidden names.
    bool StagePackage(const SentQuote& sent, const std::string& text) {
        if (!qml_out::BeginPublication(s_, sentFolder_ + finalName_, sent.quoteNo, job_->Get("msgno").AsText()))
            return false;
        publication_ = w_.publication;
        try {
            AtomicFile file;
            file.OpenAt(w_.XMLWorkingPath);
            file.Write(text);
            file.Finish();
        } catch (const Failure& f) {
            Tell(f.Description());
            return Fail();
        }
        return send::CreateZipFile(s_) ? true : Fail();
    }

    // The job records the new number and the package waits in the outbox under the
    // message's new name, or none of these: the commit decides.
    bool RecordResend(const SentQuote& sent) {
        auto failed = [&](std::exception_ptr failure, bool committed) {
            failed_ = !qml_out::RefuseOrLog(s_, failure, committed, sent.quoteNo, std::string(kSource),
                                            [&](const std::string& text) { Tell(text); });
        };
        const std::string remark = Remark(sent);
        std::shared_ptr<db::Connection> connection;
        try {
            connection = db_.RequireConnection();
        } catch (...) {
            failed(std::current_exception(), false);
            return false;
        }
        return mailbox::PublishChange(
            *connection, publication_.get(), sent.quoteNo,
            [&]() -> std::optional<std::string> {
                WriteJob(*connection, sent, remark);
                return sent.quoteNo;
            },
            failed);
    }

    // The job's remarks with the resend noted.
    std::string Remark(const SentQuote& sent) {
        const std::string remarks =
            detail_->RecordCount() > 0 ? (detail_->MoveFirst(), (*detail_)["remarks"].AsText()) : "";
        return std::string(Trim(remarks)) + "  (" + FormatDate(now_, "dd/MM/yy") + " Msg " +
               FormatNumber(qml_out::Val(sent.sentNo), "000") + " Resent as Msg " + w_.MessageNo + ")";
    }

    void WriteJob(db::Connection& connection, const SentQuote& sent, const std::string& remark) {
        // Optimistic: another workstation's message in between makes this a conflict.
        const Value read = job_->Get("msgno");
        if ((read.IsNull() ? connection.Execute("UPDATE QUOTE1 SET MSGNO = ? WHERE QTNNO = ? AND MSGNO IS NULL",
                                                {w_.MessageNo, sent.quoteNo})
                           : connection.Execute("UPDATE QUOTE1 SET MSGNO = ? WHERE QTNNO = ? AND MSGNO = ?",
                                                {w_.MessageNo, sent.quoteNo, read})) == 0)
            throw Failure(failure::kRowConflict, "The job was changed from another workstation meanwhile.");
        if (detail_->RecordCount() > 0) {
            detail_->MoveFirst();
            detail_->Set("remarks", remark);
            detail_->Update();
            detail_->UpdateBatch();
        }
    }

    bool Refuse(const std::string& text) {
        Tell(text);
        return false;
    }
    bool Fail() {
        failed_ = true;
        return false;
    }

    Session& s_;
    WriterState& w_;
    db::DbAccess& db_;
    std::optional<db::Recordset> job_, detail_;
    std::shared_ptr<mailbox::Publication> publication_;
    DateTime now_;
    std::string sentFolder_, finalName_;
    ResendResult result_;
    bool failed_ = false;
};

}  // namespace

ResendResult Resend(Session& s, const std::string& folder, const std::string& fileName, const std::string& typeText) {
    ResendResult result;
    bool failed = false;
    const bool ran = s.Trap(kSource, [&] {
        Resender resender(s);
        resender.Run(folder, fileName, typeText);
        result = resender.Result();
        failed = resender.Failed();
    });
    if (!ran || failed) result.outcome = ResendOutcome::Failed;
    return result;
}

}  // namespace doz::browser
