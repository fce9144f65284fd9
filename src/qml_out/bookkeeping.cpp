/*
 * Records a sent message on the job's rows. The header gets the message number and sent image
 * list, each item row moves its pending send state to sent, and the detail's remarks get a dated
 * note. UpdateQ1, UpdateQ2 and UpdateQ3 wrap that work in the session's trap and return its
 * result. All of them read s.writer.MessageNo, so the writer needs its number before they run.
 */
#include "qml_out/bookkeeping.h"

#include "core/picture.h"
#include "core/text.h"
#include "qml_out/message_files.h"

namespace doz::qml_out {

std::string RemarksWithNote(const std::string& remarks, const std::string& label, const DateTime& when,
                            const std::string& messageNo) {
    // Label and message number are joined with no blank between them; with remarks "Checked",
    // label L and number 015, the result is "Checked  (dd/MM/yy L015)".
    const std::string note = FormatDate(when, "dd/MM/yy");
    return std::string(Trim(std::string(Trim(remarks)) + "  (" + note + " " + label + messageNo + ")"));
}

void RecordMessageNumber(Session& s) {
    db::Recordset& q1 = *s.job.rsQuote1;
    q1.Set("msgno", s.writer.MessageNo);
    q1.Set("sent_image", s.writer.SentImageList);
    q1.Update();
    q1.UpdateBatch();
    s.module.Db().DBExecute("UPDATE QUOTE1 SET MSGNO = ? WHERE QTNNO = ?", {s.writer.MessageNo, q1["qtnno"]});
}

bool UpdateQ1(Session& s) {
    return s.Trap("orbEcom.modEcom.UpdateQ1", [&] { RecordMessageNumber(s); });
}

void AdvanceItemStates(Session& s) {
    db::Recordset& q2 = *s.job.rsQuote2;
    bool pending = false;
    // The scan stops at the first row still waiting to send C, A or D.
    for (q2.MoveFirst(); !q2.Eof() && !pending; q2.MoveNext()) {
        const std::string t = q2["tosend"].AsText();
        pending = t == "C" || t == "A" || t == "D";
    }
    if (!pending) return;  // only acknowledged deletions or nothing at all: the items stay as they are
    const std::string& messageNo = s.writer.MessageNo;
    for (q2.MoveFirst(); !q2.Eof(); q2.MoveNext()) {
        // Rows whose seq_no is zero or less keep their states and only get a message number if
        // they have none.
        if (q2["seq_no"].AsInteger() <= 0) {
            if (q2["mesgno"].AsText().empty()) q2.Set("mesgno", messageNo);
            continue;
        }
        const std::string t = q2["tosend"].AsText();
        // Any other state leaves sent empty; C, A and D move into sent, and D turns tosend into K,
        // e.g. tosend "D" becomes sent "D" and tosend "K".
        q2.Set("sent", "");
        if (t == "A" || t == "C" || t == "D") {
            q2.Set("sent", t);
            q2.Set("tosend", t == "D" ? "K" : "");
            q2.Set("mesgno", messageNo);
        } else if (t == "K") {
            q2.Set("sent", "K");
        }
    }
    // One write for the whole list: the send's transaction makes it all or nothing.
    q2.UpdateBatch();
}

bool UpdateQ2(Session& s) {
    return s.Trap("orbEcom.modEcom.UpdateQ2", [&] { AdvanceItemStates(s); });
}

void AppendRemark(Session& s, const std::string& label, const DateTime& when) {
    db::Recordset& q3 = *s.job.rsQuote3;
    if (q3.RecordCount() == 0) return;  // no detail row: the send still counts
    q3.MoveFirst();
    q3.Set("remarks", RemarksWithNote(q3["remarks"].AsText(), label, when, s.writer.MessageNo));
    q3.Update();
    q3.UpdateBatch();
}

bool UpdateQ3(Session& s, const std::string& label, const DateTime& when) {
    return s.Trap("orbEcom.modEcom.UpdateQ3", [&] { AppendRemark(s, label, when); });
}

std::string FinalMessageName(const Session& s) {
    // A job number "1234 " with message 015 gives the sent folder followed by "1234_015.xml".
    return MailboxFolder(s, "sent") + std::string(Trim((*s.job.rsQuote1)["qtnno"].AsText())) + "_" +
           s.writer.MessageNo + ".xml";
}

}  // namespace doz::qml_out
