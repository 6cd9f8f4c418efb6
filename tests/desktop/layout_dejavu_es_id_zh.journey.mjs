// The real window with Inter hidden (DejaVu Sans), in Spanish, Indonesian and Chinese:
// every screen and state at both sizes (see layoutWalk.mjs).
import { test } from "node:test";
import { walkWindow } from "./layoutWalk.mjs";

test("the window with Inter hidden (DejaVu Sans): every screen in Spanish, Indonesian and Chinese at 1280 and 1100 px", () =>
  walkWindow({ font: "dejavu", languages: ["es", "id", "zh"] }));
