// Fills the registration form from the MyKad through mykad-bridge on this computer: when a card
// is inserted (or already is), it asks the bridge to read it and puts each field in its box.
// Card text goes only into input values and the photo only into an <img> as a JPEG data URL:
// never into HTML.
"use strict";

const BRIDGE = new URLSearchParams(location.search).get("bridge") || "http://127.0.0.1:24880";
const status = document.getElementById("status");
const photo = document.getElementById("photo");
const noPhoto = document.getElementById("no-photo");

function show(state, text) {
  status.dataset.state = state;
  status.textContent = text;
}

// What the clerk is told for each answer the bridge can give instead of a record.
function explain(httpStatus, error) {
  switch (httpStatus) {
    case 403:
      return ["forbidden", "This page is not allowed to read the card: " + error +
              " Ask your administrator to allow " + location.origin + " in the bridge's config."];
    case 404:
      return ["no-reader", "No card reader found: " + error];
    case 409:
      return ["busy", "The card is busy: " + error + " Wait a moment; the form fills when it is free."];
    case 422:
      return ["refused", "The card could not be read: " + error +
              " Take it out, check it is a MyKad, and insert it again."];
    case 503:
      return ["no-service", "The smart-card service is not running on this computer: " + error];
    default:
      return ["refused", "The bridge answered " + httpStatus + ": " + error];
  }
}

function noBridge() {
  show("no-bridge", "The card bridge is not running on this computer (nothing answers at " +
       BRIDGE + "). Start mykad-bridge, then reload this page.");
}

async function ask(path, options) {
  const response = await fetch(BRIDGE + path, options);
  const body = await response.json();
  return { status: response.status, body };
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

async function readCard(reader) {
  show("reading", "Reading the MyKad in " + reader + "… keep the card still.");
  let answer;
  try {
    answer = await ask("/v1/read", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ reader, photo: true }),
    });
  } catch (e) {
    return noBridge();
  }
  if (answer.status !== 200) {
    return show(...explain(answer.status, answer.body.error));
  }
  fill(answer.body.record, answer.body.photo);
  show("filled", "Filled from the MyKad of " + (answer.body.record.name || "the holder") +
       ". Check the details with the patient, then register.");
}

async function start() {
  let readers;
  try {
    readers = await ask("/v1/readers");
  } catch (e) {
    return noBridge();
  }
  if (readers.status !== 200) {
    show(...explain(readers.status, readers.body.error));
  } else if (readers.body.readers.length === 0) {
    show("no-reader", "No card reader found. Plug in the reader; the form fills when a MyKad is inserted.");
  } else {
    const withCard = readers.body.readers.find((r) => r.card);
    if (withCard) {
      readCard(withCard.name);
    } else {
      show("no-card", "Insert the patient's MyKad into the reader.");
    }
  }
  const events = new EventSource(BRIDGE + "/v1/events");
  events.addEventListener("card-inserted", (e) => readCard(JSON.parse(e.data).reader));
  events.addEventListener("card-removed", () => {
    if (status.dataset.state !== "filled") {
      show("no-card", "Insert the patient's MyKad into the reader.");
    }
  });
  events.addEventListener("reader-added", (e) => {
    if (status.dataset.state === "no-reader") {
      show("no-card", "Reader " + JSON.parse(e.data).reader + " found. Insert the patient's MyKad.");
    }
  });
  events.onerror = () => {
    if (events.readyState === EventSource.CLOSED) {
      noBridge();
    }
  };
}

document.getElementById("patient").addEventListener("submit", (e) => {
  e.preventDefault();
  show("filled", "Demo only: nothing is sent anywhere.");
});

start();
