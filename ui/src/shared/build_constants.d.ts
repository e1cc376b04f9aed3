// Set by ui/build.mjs when the pages are bundled.
declare const __MT_PLATFORM__: string;
declare const __MT_EDITION__: string;
declare const __MT_SUPPORT_EMAIL__: string;
// The desktop the pages are built to run on ("windows", "mac" or "linux"): its words only.
declare const __MT_DESKTOP__: string;
