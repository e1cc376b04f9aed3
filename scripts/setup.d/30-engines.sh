# The prebuilt speech-engine libraries (whisper.cpp in its portable processor and Vulkan builds,
# and sherpa-onnx) and the whisper.cpp source package that 35-whisper-processor-build.sh builds,
# pinned by scripts/engines/package-lock.json and installed into deps/engines without package
# scripts.
root="$1"
# shellcheck source=lib.sh.inc
. "$root/scripts/setup.d/lib.sh.inc"
dest="$root/deps/engines"
mkdir -p "$dest"
for f in package.json package-lock.json; do
  cmp -s "$root/scripts/engines/$f" "$dest/$f" || cp "$root/scripts/engines/$f" "$dest/$f"
done
npm_install_locked "$dest"
true
