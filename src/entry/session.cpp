#include "entry/session.h"

namespace doz {

Session::Session(Module& m, ui::Ui& u, Windows& w)
    : module(m), ui(u), windows(w), errorLog(u, [&m] { return m.DefaultPath(); }, m.Host().clock) {}

}  // namespace doz
