/*
 * Names, checks and stages the files of an outgoing message, and words the refusals when a send
 * collides with another. SetXMLName sets the next message number from the job and builds the file
 * names. OpenXMLFile then starts a mailbox Publication, stages the final message name and the
 * package name to get working paths, and opens the message at its working path. WriterState
 * carries the names, paths, publication, quote number and read message number between these steps,
 * so SetXMLName must run first. RefuseOrLog turns a failed recording into either a plain message
 * for the user or a log entry.
 */
#include "qml_out/message_files.h"

#include "core/picture.h"
#include "core/text.h"
#include "mailbox/publication.h"
#include "qml_out/bookkeeping.h"
#include "qml_out/job_values.h"

namespace doz::qml_out {

std::string MailboxFolder(const Session& s, std::string_view name) {
    // EcomHome is joined as it stands, so it must already end with a separator; the folder's own
    // separator is added after the name.
    return s.call.EcomHome + std::string(name) + Separator(s.module.Host().style);
}

bool FileNamePartsSafe(Session& s, std::initializer_list<const std::string*> parts) {
    for (const std::string* part : parts)
        if (!IsSafeFileNamePart(*part)) {
            s.ui.ShowMessage({"The text \"" + *part + "\" cannot be used in a message file name.", ui::Buttons::OK,
                              ui::Icon::Critical, "WARNING", 1});
            return false;
        }
    return true;
}

void NameMessageFiles(Session& s, const std::string& repairer, const std::string& quoteNo) {
    // Example: repairer "R1", quote "Q7" and MessageNo "042" give "R1_Q7_042.xml" in sent and
    // "R1_Q7_042.zip" in unsent.
    const std::string base = repairer + "_" + quoteNo + "_" + s.writer.MessageNo;
    s.writer.XMLFileName = MailboxFolder(s, "sent") + base + ".xml";
    s.writer.ZipFileName = MailboxFolder(s, "unsent") + base + ".zip";
}

bool SetXMLName(Session& s) {
    bool result = false;
    s.Trap("orbEcom.modEcom.SetXMLName", [&] {
        db::Recordset& q1 = *s.job.rsQuote1;
        WriterState& w = s.writer;
        // The job's last number plus one, padded to three digits: msgno "41" or "041" gives "042",
        // and empty text gives "001".
        w.MessageNo = FormatNumber(Val(q1["msgno"].AsText()) + 1, "000");
        const std::string repairer = (*s.job.rsInsurer)["repairer"].AsText();
        // These become file names: nothing in them may lead out of the mailbox folder.
        if (!FileNamePartsSafe(s, {&repairer, &s.call.CurrentQuoteNo})) return;
        NameMessageFiles(s, repairer, s.call.CurrentQuoteNo);
        result = true;
    });
    return result;
}

std::string ChangedMeanwhile(const std::string& quoteNo) {
    return "This message was not sent: job " + std::string(Trim(quoteNo)) +
           " was changed from another workstation meanwhile (a message was sent or loaded there). Nothing was "
           "recorded; open the job again to see its last message.";
}

std::string NameTakenText(Session& s, const std::string& path) {
    const WriterState& w = s.writer;
    // Another workstation's send of the same number, since this one read the job, is the
    // everyday reason; a number set back by hand is the other.
    bool changed = false;
    // Compares the msgno now stored for the quote with the number this send read. A missing
    // connection or a failed query leaves changed false, which gives the number-in-use text.
    try {
        if (const auto connection = s.module.Db().GetConnection())
            changed = connection->Scalar("select msgno from quote1 where qtnno = ?", {w.QuoteNo}).AsText() !=
                      w.MessageNoRead;
    } catch (const Failure&) {
    }
    if (changed) return ChangedMeanwhile(w.QuoteNo);
    return "This message cannot be sent: message " + w.MessageNo + " of this job is already in the mailbox as " +
           path + ", and it is never replaced. Check the job's last message number in Utilities.";
}

bool RefuseOrLog(Session& s, std::exception_ptr failure, bool committed, const std::string& quoteNo,
                 const std::string& source, const std::function<void(const std::string&)>& tell) {
    // Only a send that was not committed can be a collision; a committed failure is always logged.
    if (!committed) {
        try {
            std::rethrow_exception(failure);
        } catch (const mailbox::NameTaken& taken) {
            tell(NameTakenText(s, taken.Path()));
            return true;
        } catch (const Failure& f) {
            // A row conflict is told the same way as a change from another workstation. Any other
            // failure falls through to the log.
            if (f.Number() == failure::kRowConflict) {
                tell(ChangedMeanwhile(quoteNo));
                return true;
            }
        } catch (...) {
        }
    }
    // Anything not recognised above is logged under source.
    const auto [number, description] = log::ErrorLog::Describe(failure);
    s.LogError(source, number, description);
    if (committed)
        tell("The job recorded this send, but its files could not all be put in the mailbox yet. They are put in "
             "place the next time the module starts.");
    return false;
}

bool BeginPublication(Session& s, const std::string& finalMessage, const std::string& quoteNo,
                      const std::string& messageNoRead) {
    WriterState& w = s.writer;
    // The paths are cleared first so that a failed start leaves none from an earlier send.
    w.XMLWorkingPath.clear();
    w.ZipWorkingPath.clear();
    w.QuoteNo = quoteNo;
    w.MessageNoRead = messageNoRead;
    try {
        // Each send builds a new publication; both failure paths reset it so that no half-started
        // one is left in WriterState.
        w.publication = std::make_shared<mailbox::Publication>(s.call.EcomHome, s.module.Host().computerName());
        // A number already waiting or sent stops the send before anything is written.
        w.XMLWorkingPath = w.publication->Stage(finalMessage);
        // The package is staged after the message, so a taken package name is also refused through
        // NameTaken.
        w.ZipWorkingPath = w.publication->Stage(w.ZipFileName);
        return true;
    } catch (const mailbox::NameTaken& taken) {
        w.publication.reset();
        s.ui.ShowMessage({NameTakenText(s, taken.Path()), ui::Buttons::OK, ui::Icon::Critical, "WARNING", 1});
    } catch (const Failure& f) {
        w.publication.reset();
        s.ui.Tell(f.Description());
    }
    return false;
}

bool OpenXMLFile(Session& s) {
    const db::Recordset& q1 = *s.job.rsQuote1;
    // The qtnno and msgno read here are recorded as what this send saw; NameTakenText later
    // compares against them.
    if (!BeginPublication(s, FinalMessageName(s), q1["qtnno"].AsText(), q1["msgno"].AsText())) return false;
    try {
        s.writer.XMLFileNo.OpenFileAt(s.writer.XMLWorkingPath);
        return true;
    } catch (const Failure& f) {
        // When the file cannot be opened the publication is dropped as well.
        s.writer.publication.reset();
        s.ui.Tell(f.Description());
        return false;
    }
}

}  // namespace doz::qml_out
