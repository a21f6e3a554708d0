SELECT 
  a.x
FROM 
  ta a, 
  tb b, 
  tc c, 
  td d
WHERE 
  a.ab = b.ab AND 
  b.bc = c.bc AND 
  c.cd = d.cd