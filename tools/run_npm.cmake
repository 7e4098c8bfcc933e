# Runs the page's npm steps for one build folder: installs the packages when ui/node_modules is
# missing or older than the lock file, then builds the page into OUT_DIR or runs the page tests.
# Several build folders share ui/node_modules, so the steps hold a machine-wide lock per source tree.
#   cmake -DNPM=<npm> -DUI_DIR=<ui> -DMODE=build|test [-DOUT_DIR=<dir>] [-DUSAGE_BASE_URL=<url>] -P run_npm.cmake
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{TMPDIR})
  set(lock_dir $ENV{TMPDIR})
else()
  set(lock_dir /tmp)
endif()
string(MD5 tree_hash "${UI_DIR}")
file(LOCK ${lock_dir}/tosukaya-npm-${tree_hash}.lock GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "cannot lock the page's npm steps: ${lock_result}")
endif()

set(installed ${UI_DIR}/node_modules/.package-lock.json)
if(NOT EXISTS ${installed} OR ${UI_DIR}/package-lock.json IS_NEWER_THAN ${installed})
  message(STATUS "npm ci in ${UI_DIR}")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${rc})")
  endif()
endif()

if(MODE STREQUAL "build")
  # The usage service address is built into the page; set it only when asked, never from the caller's environment.
  if(USAGE_BASE_URL)
    set(env_arg VITE_USAGE_BASE_URL=${USAGE_BASE_URL})
  else()
    set(env_arg --unset=VITE_USAGE_BASE_URL)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env_arg} ${NPM} run build -- --outDir ${OUT_DIR} --emptyOutDir
                  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "page build failed (${rc})")
  endif()
elseif(MODE STREQUAL "test")
  file(LOCK ${lock_dir}/tosukaya-npm-${tree_hash}.lock RELEASE)
  execute_process(COMMAND ${NPM} test WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "page tests failed (${rc})")
  endif()
else()
  message(FATAL_ERROR "MODE must be build or test")
endif()
