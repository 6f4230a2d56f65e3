#pragma once
// One QGuiApplication for the tag layer's tests (fonts and text documents
// need one; no widgets).

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace kestrova_test {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kestrova-test";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QGuiApplication* app_ = nullptr;
};

inline ::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace kestrova_test
