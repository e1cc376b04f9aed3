// The guide files of this build's edition, as [path, text] pairs, put in by the page build.
declare module "help-guides" {
  const files: readonly (readonly [string, string])[];
  export default files;
}
