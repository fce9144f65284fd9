#include "entry/session.h"

namespace doz {

Session::Session(Module& m, ui::Ui& u)
    : module(m), ui(u), errorLog(u, [&m] { return m.DefaultPath(); }, m.Host().clock) {}

}  // namespace doz
