# Build speed, every check kept: ccache when it is installed, lld when the compiler can link
# with it, precompiled Qt headers shared by the Qt-heavy targets, unity builds of libraries and
# executables, and on request debug information of line tables only.
option(QUORVEL_CCACHE "Compile through ccache when it is installed" ON)
option(QUORVEL_PCH "Precompile the Qt headers of the targets that use Qt Widgets" ON)
option(QUORVEL_UNITY "Compile each library's sources as one (unity build)" ON)
option(QUORVEL_LINE_TABLES "Debug information of line tables only (-g1)" OFF)

# What backtraces and sanitizer reports need (files and lines), at a fraction of the compile
# time of full debug information; after the build type's -g, so it wins.
if(QUORVEL_LINE_TABLES)
    add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
endif()

if(QUORVEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    find_program(QUORVEL_CCACHE_PROGRAM ccache)
    if(QUORVEL_CCACHE_PROGRAM)
        # Relative to the checkout, so that a fresh clone elsewhere finds the same entries;
        # the sloppiness ccache needs for precompiled headers.
        set(CMAKE_CXX_COMPILER_LAUNCHER
            ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
            CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
            ${QUORVEL_CCACHE_PROGRAM})
    endif()
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QUORVEL_HAVE_LLD)
if(QUORVEL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Targets whose sources do not compile as one: helpers or constants of the same name in
# anonymous namespaces.
set(QUORVEL_NOT_UNITY quorvel_ftp quorvel_emulator quorvel_maintenance emulator_process_tests
    servotest_unit_tests servotest_gui_tests)

set(QUORVEL_PCH_widgets
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <map>
    <memory> <mutex> <optional> <string> <string_view> <thread> <utility> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QList> <QObject>
    <QPointer> <QRegularExpression> <QSaveFile> <QString> <QStringList> <QTemporaryDir>
    <QThread> <QTimer>
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFrame> <QGridLayout> <QGroupBox>
    <QHBoxLayout> <QLabel> <QLineEdit> <QListWidget> <QPlainTextEdit> <QPushButton>
    <QTabWidget> <QVBoxLayout> <QWidget>)
set(QUORVEL_PCH_widgets-tests ${QUORVEL_PCH_widgets} <gtest/gtest.h>)
# What each kind's header is made with: its owner links only these, so that every target of the
# kind has at least the owner's definitions (GCC refuses the header otherwise).
set(QUORVEL_PCH_LINKS_widgets Qt6::Widgets)
set(QUORVEL_PCH_LINKS_widgets-tests Qt6::Widgets GTest::gtest)

# The libraries a target's sources see: its own links and, through them, their public ones.
function(quorvel_seen_libraries target out)
    get_target_property(pending ${target} LINK_LIBRARIES)
    set(seen "")
    while(pending)
        list(POP_FRONT pending library)
        if(library MATCHES "^\\$<" OR NOT TARGET ${library} OR library IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${library})
        get_target_property(public ${library} INTERFACE_LINK_LIBRARIES)
        if(public)
            list(APPEND pending ${public})
        endif()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The Qt-heavy targets (those that see Qt Widgets) share a precompiled header, one for the
# libraries and one for the tests; elsewhere one would cost more to make and load than it saves.
function(quorvel_pch_kind target out)
    quorvel_seen_libraries(${target} seen)
    set(kind "")
    if(Qt6::Widgets IN_LIST seen)
        set(kind widgets)
        if(GTest::gtest IN_LIST seen)
            set(kind widgets-tests)
        endif()
    endif()
    set(${out} ${kind} PARENT_SCOPE)
endfunction()

# The owner of a kind's precompiled header, made when a target first needs it.
function(quorvel_pch_owner kind out)
    set(owner quorvel_pch_${kind})
    if(NOT TARGET ${owner})
        set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers' owner.\n")
        add_library(${owner} OBJECT ${source})
        target_link_libraries(${owner} PRIVATE ${QUORVEL_PCH_LINKS_${kind}})
        set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
        target_precompile_headers(${owner} PRIVATE ${QUORVEL_PCH_${kind}})
    endif()
    set(${out} ${owner} PARENT_SCOPE)
endfunction()

# Each library and executable is a unity build unless listed above; each target reuses its kind's precompiled
# header unless it has compile options of its own, which the header's would have to match.
function(quorvel_speed_up target)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
        return()
    endif()
    if(QUORVEL_UNITY AND NOT target IN_LIST QUORVEL_NOT_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
        if(type STREQUAL "EXECUTABLE")
            # Test files are large: in fours, two cores still have work side by side.
            set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 4)
        endif()
    endif()
    if(NOT QUORVEL_PCH)
        return()
    endif()
    quorvel_pch_kind(${target} kind)
    if(NOT kind)
        return()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    get_directory_property(everyones DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
    if(options AND everyones)
        list(REMOVE_ITEM options ${everyones})
    endif()
    if(options)
        return()
    endif()
    # The moc output compiles in a moment by itself; loading a precompiled header would not.
    get_target_property(folder ${target} BINARY_DIR)
    set_source_files_properties(${folder}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    quorvel_pch_owner(${kind} owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

function(quorvel_speed_up_folder folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        quorvel_speed_up(${target})
    endforeach()
    get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(sub ${folders})
        quorvel_speed_up_folder(${sub})
    endforeach()
endfunction()

# Once every folder has made its targets.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quorvel_speed_up_folder
               ${PROJECT_SOURCE_DIR})
