// Links meant for a new window (target "_blank" with a web, mail or telephone address) open in
// the user's own programs through the back end, instead of inside the program's window.

(() => {
  const OPENABLE = /^(https?:|mailto:|tel:)/i;
  document.addEventListener(
    "click",
    (event) => {
      const start = event.target instanceof Element ? event.target : null;
      const link = start?.closest("a");
      if (!link || link.target !== "_blank" || !OPENABLE.test(link.href)) return;
      event.preventDefault();
      window.marrowtindle.shell.open(link.href).catch((error) => {
        console.error("could not open the link", error);
      });
    },
    true,
  );
})();
