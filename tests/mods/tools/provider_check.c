/* The launcher's mod provider seen from C, as the launcher sees it.
 *   provider_check layout            prints the size and field offsets of every record and of
 *                                    the slot table, for comparison with Python's ctypes
 *   provider_check drive ROOT ARCHIVE DISC FILE
 *                                    drives every slot over the store at ROOT and prints
 *                                    "name=value" lines for the Python check */
#include "mods/launcher_mod_provider.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Defined with C linkage in provider_start.cpp. It returns 1 once the runtime has started; on
   failure it prints "start failed:" with the reason and returns 0. The declaration is repeated
   here by hand, and the linker does not compare signatures, so both must be changed together. */
int provider_check_start(const char* mods_root, const char* game_id);
const struct RecompLauncherCModProvider* mod_launcher_provider(void);

/* The type is stringized as it is spelled at the call, so the label is part of the output format:
   the slot table prints as "sizeof struct RecompLauncherCModProvider", keyword included. */
#define SIZE(T) printf("sizeof %s %zu\n", #T, sizeof(T))
#define OFF(T, f) printf("offsetof %s.%s %zu\n", #T, #f, offsetof(T, f))

/* Works from compile-time sizes alone, so it needs neither the store nor a started runtime. */
static void layout(void) {
    SIZE(RecompLauncherCModAuthorLink);
    OFF(RecompLauncherCModAuthorLink, url);
    SIZE(RecompLauncherCModPackage);
    OFF(RecompLauncherCModPackage, version);
    OFF(RecompLauncherCModPackage, author_links);
    OFF(RecompLauncherCModPackage, author_link_count);
    OFF(RecompLauncherCModPackage, description);
    OFF(RecompLauncherCModPackage, diagnostic);
    OFF(RecompLauncherCModPackage, enabled);
    OFF(RecompLauncherCModPackage, has_diagnostic);
    SIZE(RecompLauncherCModOption);
    OFF(RecompLauncherCModOption, value);
    OFF(RecompLauncherCModOption, kind);
    OFF(RecompLauncherCModOption, min);
    OFF(RecompLauncherCModOption, step);
    OFF(RecompLauncherCModOption, choice_count);
    OFF(RecompLauncherCModOption, disabled);
    SIZE(RecompLauncherCModChoice);
    OFF(RecompLauncherCModChoice, label);
    SIZE(RecompLauncherCModVersion);
    OFF(RecompLauncherCModVersion, selected);
    OFF(RecompLauncherCModVersion, removable);
    SIZE(RecompLauncherCModFeature);
    OFF(RecompLauncherCModFeature, package_version);
    OFF(RecompLauncherCModFeature, author_links);
    OFF(RecompLauncherCModFeature, author_link_count);
    OFF(RecompLauncherCModFeature, group);
    OFF(RecompLauncherCModFeature, diagnostic);
    OFF(RecompLauncherCModFeature, enabled);
    OFF(RecompLauncherCModFeature, hidden_when_disabled);
    SIZE(RecompLauncherCModDiagnostic);
    OFF(RecompLauncherCModDiagnostic, subject);
    OFF(RecompLauncherCModDiagnostic, other_feature);
    SIZE(RecompLauncherCModResource);
    OFF(RecompLauncherCModResource, path);
    OFF(RecompLauncherCModResource, status);
    OFF(RecompLauncherCModResource, required);
    OFF(RecompLauncherCModResource, available);
    OFF(RecompLauncherCModResource, format);
    SIZE(struct RecompLauncherCModProvider);
    OFF(struct RecompLauncherCModProvider, package_count);
    OFF(struct RecompLauncherCModProvider, commit);
    OFF(struct RecompLauncherCModProvider, diagnostic_get);
    OFF(struct RecompLauncherCModProvider, package_extension);
    OFF(struct RecompLauncherCModProvider, package_picker_label);
    OFF(struct RecompLauncherCModProvider, commit_netplay);
    OFF(struct RecompLauncherCModProvider, feature_resource_set_path);
}

/* Set once by drive before any helper runs. The helpers dereference it without a check, both
   directly and through U. */
static const struct RecompLauncherCModProvider* P;
#define U (P->user)

/* `when` prefixes each printed key, which keeps the lines of repeated calls apart. */
static void packages(const char* when) {
    int n = P->package_count(U);
    printf("%s.package_count=%d\n", when, n);
    /* Goes one index past the count on purpose. With two packages it asks for 0, 1 and 2, and the
       last should give "package_get.2=0", which shows how the slot treats an index equal to the
       count. */
    for (int i = 0; i < n + 1; ++i) {
        RecompLauncherCModPackage p;
        /* The fill makes a number the slot forgot to write stand out: an untouched 32-bit int
           prints as 2139062143 and not as a believable 0. */
        memset(&p, 0x7F, sizeof p);
        int ok = P->package_get(U, i, &p);
        if (!ok) {
            printf("%s.package_get.%d=0\n", when, i);
            continue;
        }
        /* The first author link is read only when the count is not zero. The last field is the
           first character of the diagnostic printed as a number, so 0 means an empty text. */
        printf("%s.package.%s=%s|%s|%s|%d|%s|%s|%s|%d|%d|%d|%d|%d\n", when, p.id, p.version, p.name,
               p.author, p.author_link_count, p.author_link_count ? p.author_links[0].url : "",
               p.license, p.description, p.enabled, p.option_count, p.removable, p.has_diagnostic,
               p.diagnostic[0]);
    }
}

/* A null `feature` chooses the package-wide slots, anything else the feature's own. No count is
   asked for: the walk ends at the first index the slot refuses, so a slot that accepted every
   index would never let it end. */
static void options(const char* when, const char* pkg, const char* feature) {
    for (int i = 0;; ++i) {
        RecompLauncherCModOption o;
        memset(&o, 0x7F, sizeof o);
        int ok =
            feature ? P->feature_option_get(U, pkg, feature, i, &o) : P->option_get(U, pkg, i, &o);
        if (!ok) break;
        /* The casts match %lld whatever integer type the record uses for these fields. */
        printf("%s.option.%s.%s=%s|%s|%d|%lld|%lld|%lld|%d|%d\n", when, pkg, o.id, o.value,
               o.default_value, o.kind, (long long)o.min, (long long)o.max, (long long)o.step,
               o.choice_count, o.disabled);
        /* The option id just returned is the key for its choices. `ch` is not filled beforehand,
           so its texts are printed only when the slot reports success. */
        for (int c = 0; c < o.choice_count; ++c) {
            RecompLauncherCModChoice ch;
            int got = feature ? P->feature_choice_get(U, pkg, feature, o.id, c, &ch)
                              : P->choice_get(U, pkg, o.id, c, &ch);
            printf("%s.choice.%s.%s.%d=%d|%s|%s\n", when, pkg, o.id, c, got, got ? ch.value : "",
                   got ? ch.label : "");
        }
    }
}

/* Called before and after select and again after remove, so the lines show how the selected and
   removable flags and the count change. */
static void versions(const char* when, const char* pkg) {
    int n = P->version_count(U, pkg);
    printf("%s.version_count.%s=%d\n", when, pkg, n);
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModVersion v;
        P->version_get(U, pkg, i, &v);
        printf("%s.version.%s.%d=%s|%d|%d\n", when, pkg, i, v.version, v.selected, v.removable);
    }
}

static void features(const char* when) {
    int n = P->feature_count(U);
    printf("%s.feature_count=%d\n", when, n);
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModFeature f;
        memset(&f, 0x7F, sizeof f);
        P->feature_get(U, i, &f);
        printf("%s.feature.%d=%s/%s|%s|%s|%s|%s|%d|%d|%d|%d|%d\n", when, i, f.package_id, f.id,
               f.package_version, f.name, f.author, f.group, f.enabled, f.option_count,
               f.has_diagnostic, f.camera_controls, f.hidden_when_disabled);
        /* Diagnostics are looked up by the package and feature ids the record itself returned, not
           by the index used to fetch the feature. */
        int d = P->diagnostic_count(U, f.package_id, f.id);
        printf("%s.diagnostic_count.%s/%s=%d\n", when, f.package_id, f.id, d);
        for (int k = 0; k < d; ++k) {
            RecompLauncherCModDiagnostic g;
            P->diagnostic_get(U, f.package_id, f.id, k, &g);
            /* The final number is 1 when this diagnostic's message equals the feature's own
               diagnostic text. The message itself is not printed. */
            printf("%s.diagnostic.%s/%s.%d=%d|%s|%s/%s|%d\n", when, f.package_id, f.id, k,
                   g.severity, g.subject, g.other_package, g.other_feature,
                   strcmp(g.message, f.diagnostic) == 0);
        }
    }
}

static void resources(const char* when, const char* pkg, const char* feature) {
    int n = P->feature_resource_count(U, pkg, feature);
    printf("%s.resource_count=%d\n", when, n);
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModResource r;
        P->feature_resource_get(U, pkg, feature, i, &r);
        printf("%s.resource.%s=%s|%s|%s|%d|%d|%s|%s\n", when, r.id, r.label, r.status, r.path,
               r.required, r.available, r.format, r.file_patterns);
    }
}

/* Every slot is called before its error text is read: a slot may replace that text. */
static int drive(const char* root, const char* archive, const char* disc, const char* file) {
    /* Unbuffered output keeps the lines already printed if a later slot crashes. setvbuf has to
       come before any other use of the stream. */
    setvbuf(stdout, NULL, _IONBF, 0);
    /* The table is fetched before the runtime starts, but no slot is called until the start has
       succeeded. */
    P = mod_launcher_provider();
    if (!provider_check_start(root, "SLUS-00001")) return 1;
    /* Each value is 1 when that pointer is null and 0 when it is set. */
    printf("texts=%d|%d|%d\n", P->user == NULL, P->package_extension == NULL,
           P->package_picker_label == NULL);
    packages("start");
    {
        /* The result goes into a variable first because C leaves the order in which arguments are
           evaluated open: inside one printf, error could run before install. */
        int result = P->install(U, "/no/such/archive.zip");
        printf("install.bad=%d|%d\n", result, P->error(U)[0] != 0);
    }
    {
        int result = P->install(U, archive);
        printf("install=%d|%s\n", result, P->error(U));
    }
    packages("installed");
    /* The package ids from here on are literals, so the store and the archive must supply
       l.legacy, a.feat and b.clash between them. */
    printf("enable=%d\n", P->enable(U, "l.legacy", 1));
    printf("set_option=%d\n", P->set_option(U, "l.legacy", "level", "3"));
    {
        /* Comes after the value 3 was set, so the options printed below show whether 99 took its
           place. */
        int result = P->set_option(U, "l.legacy", "level", "99");
        printf("set_option.bad=%d|%d\n", result, P->error(U)[0] != 0);
    }
    options("legacy", "l.legacy", NULL);
    versions("before", "a.feat");
    printf("select=%d\n", P->select(U, "a.feat", "1.0.0"));
    versions("selected", "a.feat");
    /* The same package is read through the feature's slots and then through the package-wide ones,
       for comparison. */
    options("feat", "a.feat", "main");
    options("all", "a.feat", NULL);
    printf("feature_set_option=%d\n", P->feature_set_option(U, "a.feat", "main", "turbo", "true"));
    options("turbo", "a.feat", "main");
    resources("unset", "a.feat", "main");
    /* The path that does not exist is tried while the resource is still unset, and the real file
       follows, so the "set" lines reflect the state after both calls. */
    printf("set_path.missing=%d\n",
           P->feature_resource_set_path(U, "a.feat", "main", "art", "/no/such/art.png"));
    printf("set_path=%d\n", P->feature_resource_set_path(U, "a.feat", "main", "art", file));
    resources("set", "a.feat", "main");
    features("uncommitted");
    {
        /* The same commit is tried twice, with b.clash's feature x switched off in between.
           Features are printed before the first commit, after it and after the switch, so each
           change in their diagnostics can be tied to one step. */
        int result = P->commit(U, disc);
        printf("commit.clash=%d|%s\n", result, P->error(U));
    }
    features("clash");
    printf("feature_enable=%d\n", P->feature_enable(U, "b.clash", "x", 0));
    features("resolved");
    {
        int result = P->commit(U, disc);
        printf("commit=%d|%s\n", result, P->error(U));
    }
    {
        /* 1.0.0 is the version selected above. It is tried before 1.1.0, so the versions printed
           afterwards show the outcome of both removals. */
        int result = P->remove(U, "a.feat", "1.0.0");
        printf("remove.enabled=%d|%d\n", result, P->error(U)[0] != 0);
    }
    printf("remove=%d\n", P->remove(U, "a.feat", "1.1.0"));
    versions("removed", "a.feat");
    {
        int result = P->commit_netplay(U, disc);
        printf("netplay=%d|%s\n", result, P->error(U));
    }
    {
        RecompLauncherCModPackage p;
        RecompLauncherCModOption o;
        /* One digit per call, in the order written, though the calls themselves may run in any
           order. Index -1 covers the end that the loop in packages does not reach. The two records
           are never printed, so they need no fill. */
        printf("nulls=%d%d%d%d%d%d%d%d\n", P->package_get(U, -1, &p), P->package_get(U, 0, NULL),
               P->option_get(U, NULL, 0, &o), P->version_count(U, NULL),
               P->feature_enable(U, NULL, "main", 1), P->select(U, "a.feat", NULL),
               P->diagnostic_count(U, "a.feat", NULL), P->feature_resource_count(U, NULL, "m"));
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "layout") == 0) {
        layout();
        return 0;
    }
    /* argc counts the program name, so drive with its four operands makes 6. Exit status 2 means
       wrong usage, while 1 means the runtime did not start. */
    if (argc == 6 && strcmp(argv[1], "drive") == 0)
        return drive(argv[2], argv[3], argv[4], argv[5]);
    fprintf(stderr, "usage: provider_check layout | drive ROOT ARCHIVE DISC FILE\n");
    return 2;
}
