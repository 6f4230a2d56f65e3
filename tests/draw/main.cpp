#include <gtest/gtest.h>

#include <QGuiApplication>

// Text shapes are painted with the application's fonts.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
