#include "mailbox/change.h"

#include "db/connection.h"
#include "mailbox/publication.h"

namespace doz::mailbox {

namespace {

// As the publication's own destructor does: what cannot be taken back now is left to
// the next run, which its intent still names.
void TakeBack(Publication* publication) {
    if (!publication) return;
    try {
        publication->Abandon();
    } catch (...) {
    }
}

}  // namespace

bool PublishChange(db::Connection& connection, Publication* publication, const std::string& quoteNo,
                   const ChangeWork& work, const ChangeFailure& failed) {
    try {
        {
            db::Transaction transaction(connection);
            const JobSnapshot before = ReadJob(connection, quoteNo);
            const std::optional<std::string> witness = work();
            if (witness) {
                if (!publication) {
                    transaction.Commit();
                    return true;
                }
                publication->Prepare(Witness::Between(before, ReadJob(connection, *witness)));
                publication->Commit(transaction, connection);
                return true;
            }
        }
        TakeBack(publication);
        return false;
    } catch (...) {
        // The transaction is rolled back by now; the failure is told before the files go.
        const bool committed = publication && publication->Committed();
        if (!failed) {
            TakeBack(publication);
            throw;
        }
        failed(std::current_exception(), committed);
        TakeBack(publication);
        return false;
    }
}

}  // namespace doz::mailbox
