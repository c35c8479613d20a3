# Sourced by the scripts: the repository's root, how many jobs to build and test with, the
# root check, and the configure lines of the builds that more than one script makes.
# shellcheck shell=bash

colourlink_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# COLOURLINK_JOBS chooses the parallelism of every build and test run; default: one per CPU.
colourlink_jobs=${COLOURLINK_JOBS:-$(nproc)}

# Stops the script unless it runs as root, saying what needs it.
colourlink_require_root() {  # what-needs-it
  if [ "$(id -u)" -ne 0 ]; then
    echo "$1 network namespaces and virtual links: run this as root (sudo $0)" >&2
    exit 1
  fi
}

# A build with AddressSanitizer and UndefinedBehaviorSanitizer; any report fails its test.
colourlink_configure_asan() {  # build-dir [cmake-arg...]
  local dir=$1
  shift
  cmake -S "$colourlink_root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCOLOURLINK_SANITIZE=address,undefined -DCOLOURLINK_BUILD_BENCH=OFF "$@"
}

# The libFuzzer targets, with clang, and nothing else.
colourlink_configure_fuzz() {  # build-dir [cmake-arg...]
  local dir=$1
  shift
  cmake -S "$colourlink_root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCOLOURLINK_BUILD_FUZZ=ON \
    -DCOLOURLINK_BUILD_TESTS=OFF -DCOLOURLINK_BUILD_BENCH=OFF -DCOLOURLINK_BUILD_TOOLS=OFF "$@"
}
