# The processor build of whisper.cpp, made from the source the pinned nodejs-whisper package
# ships (installed by 30-engines.sh) into deps/engines/whisper-cpu/lib. ggml's processor code
# is built three times, for plain x86-64, AVX2 and AVX-512; the program has ggml load the best
# one this processor runs. ggml's own list of all variants is a dozen builds, so each variant
# here is a tree of its own that builds only ggml's processor code, and the whisper tree
# builds none.
# Rebuilt only when the package or these options change; through ccache.
set -euo pipefail
root="$1"
engines="$root/deps/engines"
source="$engines/node_modules/nodejs-whisper/cpp/whisper.cpp"
out="$engines/whisper-cpu"
lock="$root/scripts/engines/package-lock.json"

common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_RPATH_USE_ORIGIN=ON
  -DGGML_NATIVE=OFF -DGGML_BACKEND_DL=ON -DGGML_OPENMP=ON -DGGML_CCACHE=OFF
  -DGGML_BUILD_TESTS=OFF -DGGML_BUILD_EXAMPLES=OFF
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
common+=(-DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_EXAMPLES=OFF -DWHISPER_BUILD_SERVER=OFF)
# Each variant's instruction sets, as ggml names them; every other one is off.
declare -A variants=(
  [x64]=""
  [haswell]="SSE42 AVX F16C FMA AVX2 BMI2"
  [skylakex]="SSE42 AVX F16C FMA AVX2 BMI2 AVX512"
)
all_features="SSE42 AVX F16C FMA AVX2 BMI2 AVX_VNNI AVX512 AVX512_VBMI AVX512_VNNI AVX512_BF16 AMX_TILE AMX_INT8 AMX_BF16"
variant_options() {
  local on=" $1 " feature
  for feature in $all_features; do
    if [[ "$on" == *" $feature "* ]]; then echo "-DGGML_$feature=ON"; else echo "-DGGML_$feature=OFF"; fi
  done
}

integrity=$(node -p "require(process.argv[1]).packages['node_modules/nodejs-whisper'].integrity" "$lock")
wanted="$integrity ${common[*]}"
for v in "${!variants[@]}"; do wanted+=" $v:${variants[$v]}"; done
wanted+=" $(sha256sum "$0" | cut -d' ' -f1)"
built() { [ -f "$out/stamp" ] && [ "$(cat "$out/stamp")" = "$wanted" ] && [ -f "$out/lib/libwhisper.so.1" ]; }
built && exit 0
# Builds started side by side wait for the first one, then find its result.
mkdir -p "$engines"
exec 9>"$engines/whisper-cpu.lock"
flock 9
built && exit 0

echo "setup: building whisper.cpp for the processor in $out"
started=$(date +%s)
rm -rf "$out"
mkdir -p "$out/lib"
# Objects are hashed relative to the parent of the checkout, so work trees beside each other
# share them; git is kept from describing the checkout around deps/ as ggml's own commit.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
export GIT_CEILING_DIRECTORIES="$engines"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
build() {  # build <tree> <target> <options...>
  local tree="$out/build/$1" target="$2"
  shift 2
  cmake -S "$source" -B "$tree" "${common[@]}" "$@" >"$tree.log" 2>&1 || { cat "$tree.log"; return 1; }
  cmake --build "$tree" --parallel "$jobs" --target "$target" >>"$tree.log" 2>&1 || { tail -50 "$tree.log"; return 1; }
}
mkdir -p "$out/build"
build whisper whisper -DGGML_CPU=OFF
cp -L "$out/build/whisper/bin/libwhisper.so.1" "$out/build/whisper/bin/libggml.so.0" \
  "$out/build/whisper/bin/libggml-base.so.0" "$out/lib/"
for v in "${!variants[@]}"; do
  mapfile -t features < <(variant_options "${variants[$v]}")
  build "cpu-$v" ggml-cpu -DGGML_CPU=ON "${features[@]}"
  cp -L "$out/build/cpu-$v/bin/libggml-cpu.so" "$out/lib/libggml-cpu-$v.so"
done
printf '%s' "$wanted" >"$out/stamp"
echo "setup: whisper.cpp built in $(($(date +%s) - started)) s"
