// The page's texts in English and Bahasa Malaysia; the page speaks the browser's language
// (navigator.languages), Malay for "ms" and "ms-MY", English otherwise. {1}, {2} are filled after
// the text is picked, always as text. What the bridge says (its errors) stays as it sends it.
"use strict";

const TEXTS = {
  en: {
    title: "Klinik Harmoni — patient registration",
    subtitle: "New patient registration",
    looking: "Looking for the card bridge…",
    photoAlt: "Photo from the MyKad",
    photo: "Photo",
    identity: "Identity",
    name: "Name",
    gmpcName: "Name (GMPC)",
    kptName: "Name (KPT)",
    nric: "NRIC",
    oldIc: "Old IC",
    gender: "Gender",
    dob: "Date of birth",
    age: "Age",
    birthPlace: "Birth place",
    dateIssued: "Date issued",
    citizenship: "Citizenship",
    race: "Race",
    religion: "Religion",
    addressGroup: "Address",
    address: "Address",
    address2: "Address line 2",
    address3: "Address line 3",
    postcode: "Postcode",
    city: "City",
    state: "State",
    other: "Other",
    socso: "SOCSO",
    locality: "Locality",
    phone: "Phone",
    register: "Register patient",
    forbidden: "This page is not allowed to read the card: {1} Ask your administrator to allow {2} in the bridge's config.",
    noReaderError: "No card reader found: {1}",
    busy: "The card is busy: {1} Wait a moment; the form fills when it is free.",
    refused: "The card could not be read: {1} Take it out, check it is a MyKad, and insert it again.",
    noService: "The smart-card service is not running on this computer: {1}",
    answered: "The bridge answered {1}: {2}",
    noBridge: "The card bridge is not running on this computer (nothing answers at {1}). Start mykad-bridge, then reload this page.",
    reading: "Reading the MyKad in {1}… keep the card still.",
    filled: "Filled from the MyKad of {1}. Check the details with the patient, then register.",
    theHolder: "the holder",
    noReader: "No card reader found. Plug in the reader; the form fills when a MyKad is inserted.",
    noCard: "Insert the patient's MyKad into the reader.",
    readerFound: "Reader {1} found. Insert the patient's MyKad.",
    demoOnly: "Demo only: nothing is sent anywhere.",
    viaExtension: "Connected through the Tavrin extension.",
    viaBridge: "Connected through mykad-bridge at {1}.",
  },
  ms: {
    title: "Klinik Harmoni — pendaftaran pesakit",
    subtitle: "Pendaftaran pesakit baharu",
    looking: "Mencari perisian pembaca kad (mykad-bridge)…",
    photoAlt: "Foto daripada MyKad",
    photo: "Foto",
    identity: "Maklumat Peribadi",
    name: "Nama",
    gmpcName: "Nama (GMPC)",
    kptName: "Nama (KPT)",
    nric: "No. Kad Pengenalan",
    oldIc: "No. K/P Lama",
    gender: "Jantina",
    dob: "Tarikh Lahir",
    age: "Umur",
    birthPlace: "Tempat Lahir",
    dateIssued: "Tarikh Dikeluarkan",
    citizenship: "Warganegara",
    race: "Bangsa",
    religion: "Agama",
    addressGroup: "Alamat",
    address: "Alamat",
    address2: "Alamat baris 2",
    address3: "Alamat baris 3",
    postcode: "Poskod",
    city: "Bandar",
    state: "Negeri",
    other: "Lain-lain",
    socso: "No. PERKESO",
    locality: "Lokaliti",
    phone: "Telefon",
    register: "Daftar pesakit",
    forbidden: "Halaman ini tidak dibenarkan membaca kad: {1} Minta pentadbir anda membenarkan {2} dalam konfigurasi mykad-bridge.",
    noReaderError: "Tiada pembaca kad dikesan: {1}",
    busy: "Kad sedang digunakan: {1} Tunggu sebentar; borang akan diisi apabila kad bebas.",
    refused: "Kad tidak dapat dibaca: {1} Keluarkan kad, pastikan ia MyKad, dan masukkan semula.",
    noService: "Perkhidmatan kad pintar tidak berjalan pada komputer ini: {1}",
    answered: "Perisian pembaca kad (mykad-bridge) menjawab {1}: {2}",
    noBridge: "Perisian pembaca kad (mykad-bridge) tidak berjalan pada komputer ini (tiada jawapan di {1}). Mulakan mykad-bridge, kemudian muat semula halaman ini.",
    reading: "MyKad dalam {1} sedang dibaca… jangan keluarkan kad.",
    filled: "Diisi daripada MyKad {1}. Semak butiran bersama pesakit, kemudian daftar.",
    theHolder: "pemegang kad",
    noReader: "Tiada pembaca kad dikesan. Sambungkan pembaca; borang akan diisi apabila MyKad dimasukkan.",
    noCard: "Masukkan MyKad pesakit ke dalam pembaca.",
    readerFound: "Pembaca {1} dikesan. Masukkan MyKad pesakit.",
    demoOnly: "Demo sahaja: tiada apa-apa dihantar.",
    viaExtension: "Disambungkan melalui sambungan Tavrin.",
    viaBridge: "Disambungkan melalui mykad-bridge di {1}.",
  },
};

// The first of the browser's languages that the page has, by its primary subtag.
function pageLanguage() {
  const asked = navigator.languages && navigator.languages.length ? navigator.languages
                                                                  : [navigator.language || "en"];
  for (const tag of asked) {
    const primary = String(tag).toLowerCase().split("-")[0];
    if (primary in TEXTS) {
      return primary;
    }
  }
  return "en";
}

const LANGUAGE = pageLanguage();

// The text `key` in the page's language with {1}, {2}, ... replaced in one pass.
function t(key, ...args) {
  const text = TEXTS[LANGUAGE][key] || TEXTS.en[key];
  return text.replace(/\{([1-9])\}/g, (whole, n) => (n <= args.length ? String(args[n - 1]) : whole));
}

// Words the page itself: every element's data-text into its text, data-alt and data-label into
// its alt and aria-label attributes.
function wordPage() {
  document.documentElement.lang = LANGUAGE;
  document.title = t("title");
  for (const element of document.querySelectorAll("[data-text]")) {
    element.textContent = t(element.dataset.text);
  }
  for (const element of document.querySelectorAll("[data-alt]")) {
    element.alt = t(element.dataset.alt);
  }
  for (const element of document.querySelectorAll("[data-label]")) {
    element.setAttribute("aria-label", t(element.dataset.label));
  }
}
