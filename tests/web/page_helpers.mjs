// Opens the page in Debian's Chromium with a fixture patient in place of /api/profile.js.
import {chromium} from "playwright-core";
import fs from "node:fs";
import path from "node:path";
import {fileURLToPath} from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const pageFile = path.join(here, "..", "..", "web", "index.html");

export function launchBrowser() {
  return chromium.launch({executablePath: process.env.CHROMIUM || "/usr/bin/chromium"});
}

// routes: extra answers by path ({"/api/doc/detail": (request) => ({json})}); errors on the
// page fail the test through the returned page's `errors` list.
export async function openWithPatient(browser, patient, hash = "", routes = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.on("pageerror", e => page.errors.push(e.message));
  await page.route("**/*", r => {
    const u = new URL(r.request().url());
    if (u.pathname === "/") return r.fulfill({contentType: "text/html", body: fs.readFileSync(pageFile, "utf8")});
    if (u.pathname === "/api/profile.js") return r.fulfill({contentType: "application/javascript", body: "window.PATIENT = " + JSON.stringify(patient) + ";"});
    if (u.pathname === "/api/state") return r.fulfill({contentType: "application/json", body: '{"loaded":true}'});
    if (routes[u.pathname]) return r.fulfill({contentType: "application/json", body: JSON.stringify(routes[u.pathname](r.request(), u))});
    return r.fulfill({status: 404, body: ""});
  });
  await page.goto("http://breluna.test/" + hash);
  return page;
}
