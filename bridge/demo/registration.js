// Fills the registration form from the MyKad on this computer, through the Tavrin extension
// where it is installed and mykad-bridge otherwise (browser/mykad.js picks): when a card is
// inserted (or already is), it reads it and puts each field in its box. Card text goes only into
// input values and the photo only into an <img> as a JPEG data URL: never into HTML. The texts,
// in the browser's language, come from texts.js.
import { MyKad, MyKadError } from "../../browser/mykad.js";

const params = new URLSearchParams(location.search);
const BRIDGE = params.get("bridge") || "http://127.0.0.1:24880";
// ?channel=bridge or ?channel=extension insists on one; by default the extension when it answers.
const PREFER = params.get("channel") || undefined;
const status = document.getElementById("status");
// Which way the page reaches the card, shown under the status line once that way has answered:
// never under the notice that nothing answers.
const channel = document.createElement("p");
channel.id = "channel";
channel.hidden = true;
status.after(channel);
const photo = document.getElementById("photo");
const noPhoto = document.getElementById("no-photo");

function show(state, text) {
  status.dataset.state = state;
  status.textContent = text;
  if (state === "no-bridge") {
    channel.hidden = true;
  }
}

// The way the card is reached, said once it has answered.
function showChannel() {
  channel.textContent = card.channel === "extension"
    ? t("viaExtension")
    : t("viaBridge", BRIDGE);
  channel.hidden = false;
}

// What the clerk is told for each answer the bridge can give instead of a record.
function explain(httpStatus, error) {
  switch (httpStatus) {
    case 403:
      return ["forbidden", t("forbidden", error, location.origin)];
    case 404:
      return ["no-reader", t("noReaderError", error)];
    case 409:
      return ["busy", t("busy", error)];
    case 422:
      return ["refused", t("refused", error)];
    case 503:
      return ["no-service", t("noService", error)];
    default:
      return ["refused", t("answered", httpStatus, error)];
  }
}

function noBridge() {
  show("no-bridge", t("noBridge", BRIDGE));
}

/// A refusal as the clerk reads it; a channel that does not answer at all as noBridge.
function showError(error) {
  if (!(error instanceof MyKadError) || error.status === 0) {
    return noBridge();
  }
  show(...explain(error.status, error.message));
}

function fill(record, photoUrl) {
  for (const [key, value] of Object.entries(record)) {
    const box = document.getElementById(key);
    if (box) {
      box.value = value === null ? "" : String(value);
    }
  }
  if (typeof photoUrl === "string" && photoUrl.startsWith("data:image/jpeg;base64,")) {
    photo.src = photoUrl;
    photo.hidden = false;
    noPhoto.hidden = true;
  } else {
    photo.hidden = true;
    noPhoto.hidden = false;
  }
}

let card = null;

async function readCard(reader) {
  show("reading", t("reading", reader));
  let answer;
  try {
    answer = await card.read({ reader, photo: true });
  } catch (error) {
    return showError(error);
  }
  fill(answer.record, answer.photo);
  show("filled", t("filled", answer.record.name || t("theHolder")));
}

async function start() {
  card = await MyKad.connect({ bridge: BRIDGE, prefer: PREFER });
  channel.dataset.channel = card.channel;
  card.on("card-inserted", (e) => readCard(e.reader));
  card.on("card-removed", () => {
    if (status.dataset.state !== "filled") {
      show("no-card", t("noCard"));
    }
  });
  card.on("reader-added", (e) => {
    if (status.dataset.state === "no-reader") {
      show("no-card", t("readerFound", e.reader));
    }
  });
  card.on("error", showError);
  let readers;
  try {
    readers = await card.readers();
  } catch (error) {
    return showError(error);
  }
  showChannel();
  if (readers.length === 0) {
    show("no-reader", t("noReader"));
  } else {
    const withCard = readers.find((r) => r.card);
    if (withCard) {
      readCard(withCard.name);
    } else {
      show("no-card", t("noCard"));
    }
  }
}

document.getElementById("patient").addEventListener("submit", (e) => {
  e.preventDefault();
  show("filled", t("demoOnly"));
});

wordPage();
start();
