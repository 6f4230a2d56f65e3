#pragma once
// One QGuiApplication for the tag layer's tests (fonts and text documents
// need one; no widgets).

#include <QGuiApplication>

#include "support/app_environment.h"

namespace kestrova_test {

using GuiEnvironment = AppEnvironment<QGuiApplication>;

inline ::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace kestrova_test
