# What `cmake --install` puts beside the program (which src/ installs): the
# desktop entry and the application icon in the hicolor theme, one PNG per
# size under the theme's <N>x<N>/apps folder.
include(GNUInstallDirs)

set(TOVLEN_ICON_SIZES 16 24 32 48 64 128 256)

install(FILES "${PROJECT_SOURCE_DIR}/packaging/tovlen.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
foreach(size IN LISTS TOVLEN_ICON_SIZES)
  install(FILES "${PROJECT_SOURCE_DIR}/icons/tovlen-${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME tovlen.png)
endforeach()
