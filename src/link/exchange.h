// SPDX-License-Identifier: GPL-3.0-or-later
// The read and write commands towards the controller. No exchange protocol
// exists: both commands answer with the data-error box and leave the port
// alone.
#pragma once

#include <string_view>

#include "ui/gadget_ops.h"

namespace kelvor {

inline constexpr std::string_view DataErrorTitle = "Ошибка данных";
inline constexpr std::string_view DataErrorText = "Нет связи с контроллером!";

// Shows the modal data-error box and returns once it is dismissed.
void showDataError(GadgetOps& gadgets);

// The exchange commands' handler in the handler chain (gid::ReadSettings,
// gid::WriteSettings).
void handleExchangeCommands(GadgetOps& gadgets, int gadget);

}  // namespace kelvor
