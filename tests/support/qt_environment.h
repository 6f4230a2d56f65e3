#pragma once
// One QApplication for a whole test program (widget tests need it), created
// before the first test and destroyed after the last.

#include <QApplication>

#include "support/app_environment.h"

namespace kestrova_test {

using QtEnvironment = AppEnvironment<QApplication>;

inline ::testing::Environment* const qt_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace kestrova_test
