// The responder of a run with a real display: it asks the person.
#pragma once

#include "user/responder.h"

#include <memory>

namespace zt::user {

std::shared_ptr<Responder> MakePersonResponder();

} // namespace zt::user
