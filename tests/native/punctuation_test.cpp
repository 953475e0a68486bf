// Spoken punctuation: each rule's edge cases, real dictations, and the fast passes held to a
// plain rewrite of the rules on random texts.
#include "core/punctuation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/unicode.h"
#include "punctuation_reference.h"

namespace {

struct Case {
  const char* in;
  const char* out;
};

// Runs each input through the fast passes and through the reference, both against the same written
// text. The random test only compares the two with each other, so this is what keeps them from
// agreeing on a wrong result.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(apply_spoken_punctuation(c.in), c.out) << "input: \"" << c.in << "\"";
    EXPECT_EQ(reference::apply_spoken_punctuation(c.in), c.out) << "reference, input: \"" << c.in << "\"";
  }
}

TEST(SpokenPunctuation, EdgeCasesOfEachRule) {
  // An exception word such as "le" protects "point" at the start of the text or after a space, but
  // not after a line feed: "le point fort point" keeps its first "point", while "texte\nle point"
  // gives "Texte\nLe.". Digits get no special treatment, so "3,5" becomes "3, 5". In "ßa" one
  // letter becomes two, so a capital can make the text longer.
  expect_cases({
      {"bonjour virgule comment ça va point d'interrogation", "Bonjour, comment ça va ?"},
      {"Point de vue intéressant virgule point final", "Point de vue intéressant. Final"},
      {"le point fort point", "Le point fort."},
      {"point par point", "Point par."},
      {"un point", "Un point"},
      {"texte\nle point", "Texte\nLe."},
      {"point de vue!", ". De vue !"},
      {"Virgule", ","},
      {"VIRGULE", ","},
      {"virgule", ","},
      {"Virgule VIRGULE virgule", ","},
      {"virgules", "Virgules"},
      {"virgule_", "Virgule_"},
      {"l'virgule", "L',"},
      {"a la ligne", "A la ligne"},
      {"un à la ligne deux", "Un\nDeux"},
      {"un À LA LIGNE deux", "Un\nDeux"},
      {"premier paragraphe nouveau paragraphe second", "Premier paragraphe\n\nSecond"},
      {"ouvrez les guillemets bonjour fermez les guillemets", "« Bonjour »"},
      {"entre parenthèses test fermez la parenthèse", "(Test)"},
      {"attendez trois points", "Attendez..."},
      {"Bonjour!", "Bonjour !"},
      {"10:30", "10 : 30"},
      {"3,5", "3, 5"},
      {"3.5", "3. 5"},
      {"Quoi?!", "Quoi ? !"},
      // The second comma only takes back the space the first one added.
      {"a,,b", "A,b"},
      {"a virgule virgule b", "A, b"},
      {"a ,\nb", "A\nB"},
      {"a , .", "A."},
      {"a \t  b", "A b"},
      {"point", "."},
      {"1. premier", "1. Premier"},
      {"« bonjour »", "« Bonjour »"},
      {"ßa", "SSa"},
  });
}

TEST(SpokenPunctuation, BlankTextComesBackUntouched) {
  // The last string is a no-break space and an em space, so blank means Unicode white space and
  // not just ASCII. Other texts do lose their outer spaces, as "  déjà ponctué. ..." shows in
  // RealDictations.
  for (const char* blank : {"", "   ", " \t\n ", "\xC2\xA0\xE2\x80\x83"})
    EXPECT_EQ(apply_spoken_punctuation(blank), blank);
}

TEST(SpokenPunctuation, RealDictations) {
  // Longer forms have to win over the words inside them: "point virgule" gives ";" and not a full
  // stop and a comma. Line feeds at the very start are trimmed, so two "retour à la ligne" before
  // "fin" leave "Fin", while after "un" both stay and make an empty line.
  expect_cases({
      {"chers collègues virgule je vous écris au sujet du point fort de notre projet point",
       "Chers collègues, je vous écris au sujet du point fort de notre projet."},
      {"est-ce que tu viens ce soir point d'interrogation à la ligne merci point d'exclamation",
       "Est-ce que tu viens ce soir ?\nMerci !"},
      {"la réunion aura lieu à 10 heures deux points salle B virgule bâtiment A",
       "La réunion aura lieu à 10 heures : salle B, bâtiment A"},
      // No capital after an opening guillemet: only . ! ? and line feeds ask for one.
      {"il a dit ouvrez les guillemets je reviens fermez les guillemets puis il est parti point",
       "Il a dit « je reviens » puis il est parti."},
      {"c'est un point de vue intéressant virgule mais le point critique reste le budget point",
       "C'est un point de vue intéressant, mais le point critique reste le budget."},
      {"on est au point mort point à tel point que rien ne bouge point",
       "On est au point mort. À tel point que rien ne bouge."},
      {"Sur ce point je suis d'accord point", "Sur ce point je suis d'accord."},
      {"PREMIER POINT sécurité", "PREMIER POINT sécurité"},
      {"il y a un point d'eau et un point faible. fin point", "Il y a un point d'eau et un point faible. Fin."},
      {"liste tiret pommes tiret poires", "Liste - pommes - poires"},
      {"voir ouvrez la parenthèse annexe deux fermez la parenthèse merci",
       "Voir (annexe deux) merci"},
      {"premier point virgule deuxième", "Premier ; deuxième"},
      {"il hésite points de suspension puis repart", "Il hésite... Puis repart"},
      // The comma before a paragraph break disappears with the spaces.
      {"Bonjour Marie virgule nouveau paragraphe merci pour votre message point",
       "Bonjour Marie\n\nMerci pour votre message."},
      {"  déjà ponctué.  Deuxième phrase ?  ", "Déjà ponctué. Deuxième phrase ?"},
      {"retour à la ligne retour à la ligne fin", "Fin"},
      {"un retour à la ligne retour à la ligne fin", "Un\n\nFin"},
      {"élève point à demain", "Élève. À demain"},
  });
}

// Checks one replacement pass alone, without the spacing and capitals that
// apply_spoken_punctuation adds. That is why two "virgule" in a row leave ", , " here, while the
// full function turns "a virgule virgule b" into "A, b".
TEST(ReplaceSpokenWord, WholeWordsCaseAndSeparators) {
  struct W {
    const char* text;
    const char* form;
    const char* repl;
    // When true, phrases such as "le point" and "point de vue" keep their word. They must match
    // whole words on both sides: "point de vue, oui" stays, but "point de vues" becomes ".de
    // vues", with the space after the word eaten.
    bool exceptions;
    const char* out;
  } cases[] = {
      {"a virgule b", "virgule", ", ", false, "a, b"},
      // Separators before are eaten ("," ";" space tab), after also "!" "." ":" "?".
      {"a ;, virgule ?!. b", "virgule", "#", false, "a#b"},
      // A second occurrence never eats the first one's replacement.
      {"x virgule virgule y", "virgule", ", ", false, "x, , y"},
      {"VIRGULE", "virgule", ",", false, ","},
      {"virgules virgule_ 2virgule", "virgule", ",", false, "virgules virgule_ 2virgule"},
      {"évirgule", "virgule", ",", false, "évirgule"},
      {"a la ligne", "à la ligne", "\n", false, "a la ligne"},
      {"À LA LIGNE", "à la ligne", "\n", false, "\n"},
      {"ab", "abc", "x", false, "ab"},
      {"abc", "", "x", false, "abc"},
      {"le point", "point", ".", true, "le point"},
      {"le point", "point", ".", false, "le."},
      {"table du point", "point", ".", true, "table du point"},
      {"tableau point", "point", ".", true, "tableau."},
      {"point de vue, oui", "point", ".", true, "point de vue, oui"},
      {"point de vues", "point", ".", true, ".de vues"},
      {"le\tpoint", "point", ".", true, "le\tpoint"},
      // "ends with a space and the word" means U+0020, not any white space.
      {"x\tle point", "point", ".", true, "x\tle."},
      {"x,le point", "point", ".", true, "x,le."},
      {"Kelvin \u212A", "k", "!", false, "Kelvin!"},
  };
  // In the last row U+212A, the Kelvin sign, lowercases to a plain "k" and so matches the form,
  // although it takes three bytes and "k" one. Offsets found in lowercased text therefore cannot
  // be used on the original as they are. The "K" of "Kelvin" stays because it is not a whole word.
  // An empty form matches nothing and returns the text unchanged.
  for (const W& c : cases) {
    EXPECT_EQ(replace_spoken_word(c.text, c.form, c.repl, c.exceptions), c.out)
        << "text: \"" << c.text << "\" form: \"" << c.form << "\"";
    EXPECT_EQ(reference::replace_spoken_word(c.text, c.form, c.repl, c.exceptions), c.out)
        << "reference, text: \"" << c.text << "\"";
  }
}

// Texts assembled from spoken forms, exception words, punctuation, odd white space and
// characters whose case mappings are unusual; the fast passes must agree with the plain ones.
TEST(SpokenPunctuation, AgreesWithPlainRulesOnRandomTexts) {
  // Some pieces change length with their case: "İ" lowercases to two code points and "ß" becomes
  // two letters in upper case. The lower case of the last sigma in "ΣΑΣ" depends on its place in
  // the word. The byte \xFF never occurs in valid UTF-8.
  const std::vector<std::string> pieces = {
      "point", "Point", "POINT", "virgule", "tiret", "à la ligne", "retour", "nouveau paragraphe",
      "point d'interrogation", "point d exclamation", "trois points", "points de suspension",
      "point-virgule", "deux points", "ouvrez les guillemets", "fermez les guillemet",
      "entre parenthèses", "fermez la parenthese", "le", "un", "sur ce", "à tel", "deuxième",
      "de vue", "d'accès", "par point", "fort", "stratégique", "mot", "été", "x", "3", "_",
      " ", " ", " ", "  ", "\t", "\n", ",", ".", "...", "!", "?", ":", ";", "'", "«", "»", "(", ")",
      "\xC2\xA0", "\xE2\x80\xA8", "ß", "İ", "\xE2\x84\xAA", "ǅ", "ΣΑΣ", "\xF0\x9F\x98\x80", "\xFF"};
  // The fixed seed gives the same texts on each run with the same standard library, so a failure
  // can be repeated. The distributions may draw other values with another library.
  std::mt19937 rng(20261219);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // A count of 0 is possible and tests the empty text.
    int count = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int i = 0; i < count; ++i) {
      text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
      // About half of the pieces get no space after them, so neighbours also join: "le" and
      // "point" may give "lepoint", where "point" is no longer a whole word.
      if (rng() % 2) text += ' ';
    }
    std::string fast = apply_spoken_punctuation(text);
    // ASSERT ends the test at the first text on which the two differ, and the message prints that
    // text. Without it, one fault could fill the log with up to 3000 failures.
    ASSERT_EQ(fast, reference::apply_spoken_punctuation(text)) << "input: \"" << text << "\"";
    // This must hold even for inputs with the \xFF piece, so an invalid byte may not pass through
    // to the output. It also catches a cut in the middle of a multi-byte character.
    ASSERT_TRUE(unicode::is_valid_utf8(fast)) << "input: \"" << text << "\"";
  }
}

}  // namespace
