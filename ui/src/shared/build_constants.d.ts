// Set by ui/build.mjs when the pages are bundled.
declare const __MT_PLATFORM__: string;
declare const __MT_EDITION__: string;
declare const __MT_SUPPORT_EMAIL__: string;
