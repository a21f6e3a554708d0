SELECT 
  a.x
FROM 
  t a
WHERE 
  a.n = '{ts ''20010''}' AND 
  a.s < {ts '20010'}