# What scripts/test and scripts/demo share; sourced by them, not run.

# The compile cache lives outside the checkout, so that every clone of the project on this
# machine (a fresh CI clone included) reuses what another clone of the same code compiled.
# Paths under the checkout are hashed relative to its root and the build folder is not
# hashed at all, so two clones of one commit give the same keys. A CCACHE_DIR set by the
# caller is used with its own settings.
qel_compile_cache() {  # qel_compile_cache ROOT
  if [[ -z "${CCACHE_DIR:-}" ]]; then
    export CCACHE_DIR=${XDG_CACHE_HOME:-$HOME/.cache}/lorvane/ccache
    # The project's own cache: one configuration's objects take about 1 GB.
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
  fi
  export CCACHE_BASEDIR=$1
  export CCACHE_NOHASHDIR=1
  # Precompiled headers are cached only with these relaxations.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  mkdir -p "$CCACHE_DIR"
}

# The optimized configuration that the demo runs on: libraries, programs, tools and
# benchmarks, no tests (those are built under the sanitizers).
qel_configure_plain() {  # qel_configure_plain ROOT
  cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_BUILD_TESTS=OFF >/dev/null
}

# Runs every step of scripts/demo.d in name order with BIN and DEMO in its environment. A
# step is a file named like "10-name" (no extension); the only other files there are the
# README and data that a step reads, named after the step ("46-rqtool.scene"). A step that
# fails ends the run with its name, and so does one that is not executable or any other
# file (a step misnamed "10-name.sh"): each would be skipped without a word.
qel_demo_steps() {  # qel_demo_steps ROOT BIN DEMO
  local root=$1 bin=$2 demo=$3 step name status
  mkdir -p "$demo"
  for step in "$root"/scripts/demo.d/*; do
    name=$(basename "$step")
    [[ "$name" =~ ^[0-9]+-[^.]+$ || "$name" == README ]] && continue
    [[ ! -x "$step" && -f "$root/scripts/demo.d/${name%%.*}" ]] && continue
    echo "demo step $name is not named like a step (digits, a dash, a name without extension)" >&2
    return 1
  done
  for step in "$root"/scripts/demo.d/*; do
    name=$(basename "$step")
    [[ "$name" =~ ^[0-9]+-[^.]+$ ]] || continue
    if [[ ! -x "$step" ]]; then
      echo "demo step $name is not executable" >&2
      return 1
    fi
    status=0
    BIN="$bin" DEMO="$demo" "$step" || status=$?
    if ((status != 0)); then
      echo "demo step $name failed (exit status $status)" >&2
      return 1
    fi
  done
}
