// The icon set's files each export one icon as SVG markup.
declare module "lucide-static/dist/esm/icons/*.mjs" {
  const svg: string;
  export default svg;
}
