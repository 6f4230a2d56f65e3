# A Debian package from the install rules: `cpack -G DEB` in a build folder
# (after building it). Library dependencies are computed from the programs'
# shared libraries by dpkg-shlibdeps; LibreOffice, the conversion peer found
# at run time, is a recommendation.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kestrova-suite")
set(CPACK_PACKAGE_VENDOR "Quorvin Works")
set(CPACK_PACKAGE_CONTACT "Quorvin Works <kestrova@quorvin.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local-first office suite: documents, workbooks, slides, notes")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrova Suite keeps Writer, Sheets, Slides, Notes, Draw, Tasks, Calendar\n"
    "and Contacts in one window. Everything stays on this computer: no account,\n"
    "no cloud service, no telemetry. Foreign office formats are converted\n"
    "through LibreOffice when it is installed.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "editors")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, out of dpkg-shlibdeps' sight.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libreoffice-writer-nogui | libreoffice-writer, libreoffice-calc-nogui | libreoffice-calc, libreoffice-impress-nogui | libreoffice-impress, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kestrova.example/")
include(CPack)
