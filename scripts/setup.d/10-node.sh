# Node.js and npm build the pages and run the page tests. A machine that already has them
# (from any source) keeps its own; otherwise Debian's are installed.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: installing Debian's nodejs and npm"
  if [ "$(id -u)" -eq 0 ]; then s=""; else s="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $s apt-get install -y -q nodejs npm
fi
true
