// The real window with Inter, in English and French:
// every screen and state at both sizes (see layoutWalk.mjs).
import { test } from "node:test";
import { walkWindow } from "./layoutWalk.mjs";

test("the window with Inter: every screen in English and French at 1280 and 1100 px", () =>
  walkWindow({ font: "inter", languages: ["en", "fr"] }));
