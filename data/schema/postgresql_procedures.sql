-- Stored procedures of the host job database, PostgreSQL. Run after postgresql.sql.
--
-- Statements end at a line that ends in a semicolon, so inside a procedure body
-- every statement's semicolon is followed by a comment.
--
-- A procedure that the module runs (DBExecSP) takes its arguments as IN parameters
-- and reports through the INOUT parameters "@ID", "@ErrNo" (negative: failed, with
-- "@ErrMsg" saying why) and "@ErrMsg". Its rows come back through the INOUT
-- refcursor "@Rows", which stays null when it returns none. SQLite has the same
-- procedures built into the module (src/db/exec_sp.cpp); the two give the same rows
-- and the same texts.

-- Settings 1 of "DOZ": the DOV version in use (Property1), recorded as the
-- reference row ('qdeversion', 'current').
CREATE OR REPLACE PROCEDURE getExternalSettings(
    "@Application" varchar(255),
    "@SettingNo" smallint DEFAULT 1,
    INOUT "@ID" integer DEFAULT NULL,
    INOUT "@ErrNo" integer DEFAULT NULL,
    INOUT "@ErrMsg" varchar(255) DEFAULT NULL,
    INOUT "@Rows" refcursor DEFAULT NULL)
LANGUAGE plpgsql AS $$
BEGIN
    IF "@Application" IS DISTINCT FROM 'DOZ' OR "@SettingNo" IS DISTINCT FROM 1 THEN
        "@ErrNo" := -1; "@ErrMsg" := format('There are no external settings %s for ''%s''.', "@SettingNo", "@Application"); -- not kept
    ELSIF NOT EXISTS (SELECT 1 FROM reference WHERE codetype = 'qdeversion' AND Code = 'current') THEN
        "@ErrNo" := -2; "@ErrMsg" := 'The DOV version in use is not recorded (reference ''qdeversion'', ''current'').'; -- never set
    ELSE
        OPEN "@Rows" FOR
            SELECT "@Application" AS "Application", "@SettingNo" AS "SettingNo", Description AS "Property1"
            FROM reference WHERE codetype = 'qdeversion' AND Code = 'current'; -- fetched in the caller's transaction
        "@ID" := "@SettingNo"; "@ErrNo" := 0; "@ErrMsg" := ''; -- found
    END IF; -- of the three outcomes
END
$$;
